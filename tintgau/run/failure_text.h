// The words of a run that failed or found nothing to patch, the same in every program.
#pragma once

#include <string>

#include "tintgau/run/patch_report.h"

namespace gau {

// What went wrong and what became of the file, for a report whose outcome IsFailure or
// that found nothing to patch: "in use by another program; close the simulator and try
// again; file not changed", "no marker; file not changed".
std::string FailureText(const PatchReport& report);

// What a run that patched its file says where its undo journal's removal could not be made
// sure of (patchedUnconfirmed): that a power loss may still undo it, and why.
std::string UnconfirmedText(const PatchReport& report);

}  // namespace gau
