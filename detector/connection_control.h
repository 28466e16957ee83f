// The Network Setting frame of the Setting page: Connect, Disconnect, Reset and
// Initial (CSetting::OnConnect, OnDisconnect, OnReset, OnInitial, defined in
// connection_control.cpp). GUI thread only.
#pragma once

#include <chrono>

namespace connection {

// The two fixed texts of the connect call: the product tag and protocol
// revision that the detector checks in its greeting.
inline constexpr char kProductTag[] = "zelvar";
inline constexpr char kRevision[] = "8529";

// How long Initial holds the GUI thread after sending the ready command, so
// that the detector's memory scan is under way before the operator goes on.
// 500 ms; tests may shorten it.
inline constexpr std::chrono::milliseconds kDefaultInitialWait{500};
std::chrono::milliseconds initialWait();
void setInitialWait(std::chrono::milliseconds wait);

} // namespace connection
