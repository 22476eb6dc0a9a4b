// The maker's credit text, shown in the start-up banner and in the notices of copied and moved
// messages; one definition so that both always read the same.
#pragma once

namespace kelvor {

inline constexpr char credit_text[] = " - message routing for Squish-style tossers";

}  // namespace kelvor
