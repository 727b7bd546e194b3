#pragma once

// Registers the kit's renderers (once) and then the application's custom message renderer for
// every chat of the process (the customer-service chat and any kit chat draw custom messages
// the application's way). Later registrations of a kind still win. Declared apart from the
// renderer so that the shell includes no kit chat header.
void registerAppMessageElements();
