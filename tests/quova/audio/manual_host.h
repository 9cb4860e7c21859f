// Puts a hand-stepped audio host in place of the default one for one test.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio/manual_output.h"

namespace quova_audio_tests {

/// Installs a hand-stepped host for one test and puts the previous one back.
class WithHost {
  public:
    explicit WithHost(std::vector<platform_audio::ManualDeviceSpec> devices)
        : host_(std::make_shared<platform_audio::ManualAudioHost>(std::move(devices))),
          previous_(platform_audio::install_default_host(host_)) {}
    ~WithHost() { platform_audio::install_default_host(previous_); }
    platform_audio::ManualAudioHost& host() { return *host_; }

  private:
    std::shared_ptr<platform_audio::ManualAudioHost> host_;
    std::shared_ptr<platform_audio::AudioHost> previous_;
};

}  // namespace quova_audio_tests
