/*
 * Answers questions about a finished run from its member list. Emptiness is tested first, as
 * back() needs an element.
 */
#include "archives/extraction_report.h"

#include <algorithm>

namespace corvana {

bool ExtractionReport::lastSucceeded() const {
    return !members.empty() && members.back().outcome != MemberOutcome::Refused;
}

bool ExtractionReport::anyRefused() const {
    return std::any_of(members.begin(), members.end(), [](const MemberResult& member) {
        return member.outcome == MemberOutcome::Refused;
    });
}

}  // namespace corvana
