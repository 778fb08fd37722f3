// The game open and close: everything a race needs, from the libraries and
// controls through the track, its effects and the HUD to one bike object
// per player on the start grid; and all of it taken down again.
//
// Main thread only.
#pragma once

#include <cstdint>

struct BaDbTable;
struct ZrBikeDesc;

// 1 with the state RACEOPEN committed; 0 on the first failure (a traced
// step shows "...Failed"; a failed player create or an unknown track shows
// nothing). The run loop calls KvGameClose after either.
int KvGameOpen();
// Takes down what exists, in reverse; the result of the last step.
int KvGameClose();

// One bike object per network player record, on its grid slot: slots from
// the number of records - 1 for the first record down to 0, start orders
// one lower. 1 / 0.
int ZrGameAddPlayers();
void ZrGameLibrariesOpen();
void ZrGameLibrariesClose();
void ZrGameDestroyBikes();
void ZrGameShuffleSkills();
void ZrGameTexturesPrecache();
int32_t ZrGameCountPlayers();
// The bike of a computer rider: a random one of the descriptions whose
// "aiphysics" "biketype" lies within the track's difficulty range (among
// the first 50 that do), else the first description; null without any.
ZrBikeDesc* ZrBikeDescPickForComputer();
// The 32-bit value of the row whose property column holds the name; 1, or
// 0 when the table, a column or the row is missing.
int ZrDbTableGetPropertyValue(const BaDbTable* table, const char* propertyColumn, const char* valueColumn,
                              void* out, const char* name);

// The most computer players a race makes: with the local player this is
// the most records a session takes.
constexpr int32_t kvMAXCOMPUTERPLAYERS = 100;
constexpr int32_t kvBIKEPICKCANDIDATES = 50;
