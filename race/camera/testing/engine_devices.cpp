// The engine's test devices, built into the race core's test program.
#include "engine/core/testing/recording_device.cpp"
#include "engine/rasters/testing/surface_device.cpp"
