// The general way to write one control of a template; each template adds its
// own shorthands (labels, frames, lists) over it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/dialog_template.h"

namespace template_parts {

inline ControlTemplate control(int id, ControlKind kind, int x, int y, int width, int height,
                               std::string caption = {}, uint32_t style = kStyleNone)
{
    return {id, kind, x, y, width, height, std::move(caption), {}, style};
}

} // namespace template_parts
