// link_limits.cpp - the limits in force for new links.
#include "link_limits.h"

#include <mutex>

namespace zelvar {
namespace {

std::mutex g_mutex;
LinkLimits g_limits;

} // namespace

LinkLimits linkLimits()
{
    std::lock_guard lock(g_mutex);
    return g_limits;
}

void setLinkLimits(const LinkLimits& limits)
{
    std::lock_guard lock(g_mutex);
    g_limits = limits;
}

} // namespace zelvar
