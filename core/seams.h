// Every hook of core/, under the platform's rule (platform/seams.h): installX(what) puts X in
// place for the whole process and returns what was there before.
//
//   installProcessorFactsSource  registry_settings.h  where the settings read the processor's facts
#pragma once

#include "core/registry_settings.h"
