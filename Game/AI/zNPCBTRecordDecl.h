// Declaring an NPC leaf's record: its fields from the struct that mirrors
// it, then the declaration under a schema type name, registered for the
// fix-up and the tools' writer. For the .cpp files of the records only.
//
//   NPC_FIELDS(Action_NPC_Stop, SCHEMA_VALUE(Action_NPC_Stop, Acceleration), ...)   // in a local namespace
//   NPC_RECORD(kStop, Action_NPC_Stop, "Action_NPC_Stop", 4)
#pragma once

#include "Engine/Schema/Schema.h"

#define NPC_FIELDS(T, ...) constinit const Schema::Field k##T##Fields[] = {__VA_ARGS__};
#define NPC_RECORD(var, T, name, align)                                             \
  constinit const Schema::Record var = SCHEMA_RECORD(T, name, k##T##Fields, align); \
  SCHEMA_REGISTER(var, Schema::kWmlCase);
