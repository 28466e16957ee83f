// The console's version, from the project's one version in CMake, and the
// build: the commit it was built from (marked "-modified" when the tree had
// changes) and the build type. Shown by the About box and "vela --version".
#pragma once

// "0.1"
const char* velaVersion();
// "1f21662abc RelWithDebInfo", or "unknown ..." outside a git tree
const char* velaBuild();
// "Zelvar Master 0.1 (build 1f21662abc RelWithDebInfo)"
const char* velaVersionLine();
