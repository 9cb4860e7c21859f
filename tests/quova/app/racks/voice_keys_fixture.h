// The voice keys of an ABC tune's parts, as the application keys them, for tests that edit a score's voices.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "quova/app/racks/voice_keys.h"
#include "quova/source/orvik.h"

namespace quova_app_racks_tests {

// The voice key of every part of an ABC tune, as the application keys its parts.
inline quova_app_racks::voice_keys::KeyList keys_of(std::string abc) {
    quova_source::orvik::SourceCompiler compiler{.text = std::move(abc)};
    auto result = compiler.compile(std::nullopt);
    const auto* compiled = std::get_if<quova_source::model::Compiled>(&result.outcome);
    if (compiled == nullptr || !compiled->source.orvik_score) {
        ADD_FAILURE() << "the tune does not compile";
        return {};
    }
    quova_app_racks::voice_keys::KeyList keys;
    for (const auto& partition : quova_source::orvik::part_partitions(*compiled->source.orvik_score)) {
        std::string key;
        for (const std::string& voice : partition) {
            key += (key.empty() ? "" : " ") + voice;
        }
        keys.emplace_back(key);
    }
    return keys;
}

/// A two-bar tune with one part for each of these voices, in this order.
inline std::string tune(std::initializer_list<const char*> voices) {
    std::string abc = "X:1\nT:Duet\nM:4/4\nL:1/4\nK:C\n";
    for (const char* voice : voices) {
        abc += std::string("V:") + voice + "\nCDEF|GABc|\n";
    }
    return abc;
}

}  // namespace quova_app_racks_tests
