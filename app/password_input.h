// A new password typed for a command of the console that runs without a
// display ("--set-admin-password", "--user add|passwd"): on a terminal asked
// twice without echo, prompts on stderr; otherwise one line read from the
// input (its line end dropped). Before Qt starts.
#pragma once

#include <QString>

#include <cstdio>
#include <optional>
#include <string>

// The password read from `in`, asking with `prompt` on a terminal. Nothing,
// with the reason in `whyNot`, when none is given, the two differ, it is
// empty, longer than kMaxAdminPasswordBytes or not valid UTF-8 text.
std::optional<QString> readNewPassword(std::FILE* in, const std::string& prompt,
                                       std::string& whyNot);
