// The camera module's own helpers shared between its files.
#pragma once

#include "engine/cameras/cameras.h"

// No camera current, the view matrix the identity, the queue empty.
void _baCameraResetRenderState();
// Whether the module is open (an instance cache is only made while it is).
void _baCameraSetOpen(bool open);
// Destroys the instance cache made through the hooks, if any.
void _baCameraDestroyResources();
// A camera that goes away stops being current.
void _baCameraForget(BaCamera* camera);
