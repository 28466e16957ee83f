// link_limits.h - every time limit of a detector link, in one place.
//
// The console always runs with the defaults. The module's own tests shorten
// them, so that a detector that hangs is given up in a second rather than in
// minutes; the shared library does not export this, only the static build the
// tests link does.
#ifndef ZELVAR_LINK_LIMITS_H
#define ZELVAR_LINK_LIMITS_H

namespace zelvar {

struct LinkLimits {
    int connectMs = 2000;  // TCP connect inside ZELVAR_Connect
    int greetingMs = 3000; // greeting answer, on the unit's thread
    int sendMs = 2000;     // a request that cannot be sent in this time breaks the link
    int stallMs = 4000;    // silence inside a frame before it is given up
};

// The limits for links opened from now on. Any thread.
LinkLimits linkLimits();
// Replaces them for links opened afterwards; a link keeps the limits it
// was opened with. For tests.
void setLinkLimits(const LinkLimits& limits);

} // namespace zelvar

#endif
