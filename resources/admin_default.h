// The default administrator credential file (resources/admin_default.ini),
// compiled in as data: the text the console writes to C:\DR_DATA\admin.ini
// when that file is missing.
#pragma once

// The file's text, NUL-terminated.
const char* adminDefaultIni();
