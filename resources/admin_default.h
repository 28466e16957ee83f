// The default administrator credential file (resources/admin_default.ini),
// compiled in as data: the text the console writes to C:\DR_DATA\admin.ini
// at the first start, when it creates C:\DR_DATA.
#pragma once

// The file's text, NUL-terminated.
const char* adminDefaultIni();
