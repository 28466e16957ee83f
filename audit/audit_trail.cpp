#include "audit/audit_trail.h"

namespace audit {
namespace {

class DiscardingTrail final : public Trail {
public:
    void record(std::string_view, std::string_view, std::string_view) override { }
};

} // namespace

Trail& discard()
{
    static DiscardingTrail trail;
    return trail;
}

} // namespace audit
