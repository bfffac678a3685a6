#pragma once
#include "app/CommandLine.h"

// The publisher services and the save: made once at start-up, on objects that survive
// scene loads (save data, ads, analytics, the access beacon, the network gate).
void CreatePublisherServices(const Options& options);
// True while no request of the services awaits its answer, so the run may exit. A retry of the
// beacon that waits for its time does not hold the exit: a closed app would not send it either.
bool PublisherServicesIdle();
