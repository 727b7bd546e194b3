#pragma once

class CoreServicesImpl;

// Every entry of the application into the kit starts here.
class KIMUIKitCore {
public:
    // Sets up the kit's service locator on first use and returns its core service; cheap and
    // always the same instance afterwards.
    static CoreServicesImpl* getInstance();
};
