// "vela --set-admin-password": sets the administrator password in
// "C:\DR_DATA\admin.ini" (app/admin_credential.h) without starting the
// console, so that it works over ssh and without a display.
#pragma once

#include <cstdio>

// Reads the new password from `in`: on a terminal twice, without echo, with
// prompts on stderr; otherwise one line (its line end dropped). Writes the
// Argon2id entry durably, owner-only, keeping the ID of a trusted existing
// file ("admin" otherwise). Returns the exit status: 0 written, 1 not (the
// reason on stderr). The drive C folder must be set and prepared first.
int setAdminPassword(std::FILE* in);
