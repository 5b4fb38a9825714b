#pragma once
// What main() hands to setApplicationPortSource: GetApplicationPort without
// settings then reads Quillet's settings and makes its proxy as the window's
// click does.

#include "verzaanvraag/verzaanvraag.h"

namespace vindral {

struct ProgramContext;

// The port over the process-wide registries (registerQuilletContracts) with
// the settings as context's file holds them at each call and, without a
// proxy of the caller's, a new proxy of the context's (newProxy). context
// must outlive every port made.
ApplicationPortSource quilletApplicationPorts(ProgramContext& context);

}  // namespace vindral
