#pragma once
#include "app/CommandLine.h"

// The publisher services and the save: made once at start-up, on objects that survive
// scene loads (save data, ads, analytics, the access beacon, the network gate).
void CreatePublisherServices(const Options& options);
// True once nothing the services started is still pending (the beacon's POST and retries),
// so a headless run may exit.
bool PublisherServicesIdle();
