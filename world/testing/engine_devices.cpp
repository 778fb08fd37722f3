// The engine's test devices, built into the race world's test program.
#include "engine/core/testing/recording_device.cpp"
#include "engine/rasters/testing/surface_device.cpp"
