// The sample force-feedback project <folder>common\kestova.ifr: "Knock", a
// short jolt; "Engine", an endless vibration whose period the bike sets
// between 30000 and 125000 microseconds; "Damper", an endless resistance.
#pragma once

#include <cstdint>
#include <vector>

#define ktFEEDBACKPROJECTNAME "kestova.ifr"

// The project's bytes. 1, or 0 when they cannot be made.
int KtFeedbackProjectBytes(std::vector<uint8_t>* out);

// Writes <folder>common/kestova.ifr (the folder ends in a separator; the
// common folder is made when missing). 1, or 0 with a reason in *error.
int KtFeedbackProjectWrite(const char* folder, const char** error);
