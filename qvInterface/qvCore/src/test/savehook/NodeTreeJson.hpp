#pragma once
// Node trees described as JSON, for the save hook, its Python tests and the
// benchmarks. A tree is an object from node path to node:
//
//   {"/dev8/demods/0/sample": {
//      "type": "qvDemodSample",          element type, as in the visitor
//      "timestamped": true,              optional; false for "std::string"
//                                        and "unsigned long" by default
//      "timebase": 1e-8, "multichunk": true, "equisampled": false,  optional
//      "last": {"timestamp": 1, ...},    optional: the node's last sample
//      "chunks": [{
//        "count": 3,                     optional when a field is a list
//        "samples": {"timestamp": [1, 2, 3], "x": {"start": 0, "step": 0.5},
//                    "dio": {"all": 7}},
//        "header": {"gridcols": 3, ...}, optional; null: no header at all
//        "trigger": 0, "last_timestamp": 0, "min_delta": 0, "fill_holes": false,
//        "data_loss": false, "block_loss": false, "rate_change": false,
//        "invalid_delta": false}]}}      optional chunk fields
//
// Every sample field is given per chunk as a list with one entry per
// sample, as {"all": v} (the same for every sample) or as
// {"start": a, "step": b} (a + i * b); fields left out keep the record's
// default. The fields are the record's members under their C++ names; a
// "std::string" or "unsigned long" sample is the field "value". Nested
// members: scope channel arrays and sample buffers ("wave16", "wave32",
// "waveFloat") are lists per sample, pwa "bins" an object of field lists,
// result-wave columns ("doubleColumns", "unsignedColumns", "columns")
// objects from column name to list, and vector "data" a list of numbers
// in the sample's element type or, for "asciiz", a text. Doubles accept
// null and "nan" for NaN, and "inf" and "-inf".

#include "CoreNode/CoreNodeTree.hpp"

#include <nlohmann/json.hpp>

namespace vextro {
namespace testing {

/// Builds the tree a JSON description gives; malformed descriptions throw
/// std::runtime_error naming the node and field.
CoreNodeTree nodeTreeFromJson(const nlohmann::json& description);

/// Describes a tree in the same form (every field as a list, NaN as null,
/// infinities as "inf" and "-inf").
nlohmann::json nodeTreeToJson(const CoreNodeTree& tree);

} // namespace testing
} // namespace vextro
