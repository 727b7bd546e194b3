#pragma once

// Registers the kit's renderers of element types 2 to 10, the reply renderer, the translation
// strip under bubbles, the reaction footer inside text bubbles and the menu and reaction hooks
// with the history view's registry. Runs once; later calls do nothing.
void registerKitMessageElements();
