/*
 * Answers reads, writes and mute toggles of a level: brightness is handed straight to the
 * brightness service, while volume requests become jobs in a queue that run one at a time. enqueue
 * joins a read or write to a waiting job of the same kind; runVolumeJobs takes jobs while none
 * runs; start sends each to readVolume, writeVolume or toggleVolumeMute, and its finished step
 * clears volumeJobRunning_ and takes the next one. Those chain the audio port's answers, each
 * wrapped by lifetime_.guard, through defaultOutputDevice, volume, isMuted, setMute and setVolume.
 * volumeBeforeMute_ carries an emulated mute from one toggle to the next.
 */
#include "Agent/Control/SystemControlService.h"

#include <memory>
#include <string>

#include "Agent/Core/Loggers.h"

namespace kovrel {
namespace {

ServiceError unavailable(std::string detail) {
    return ServiceError{ErrorCode::controlUnavailable(), std::move(detail)};
}

// Levels in range pass through unchanged; for example 1.3 becomes 1 and -0.2 becomes 0.
double clampLevel(double level) {
    if (level <= 0) return 0;
    if (level > 1) return 1;
    return level;
}

}  // namespace

void SystemControlService::level(SystemControl control, Completion completion) {
    if (control == SystemControl::brightness) {
        brightness_.level([completion = std::move(completion)](Expected<double, ServiceError> result) {
            if (!result) {
                completion(result.error());
                return;
            }
            // A brightness reading has no mute state; a failure is passed on as it came.
            completion(Reading{result.value(), std::nullopt});
        });
        return;
    }
    VolumeJob job;
    job.kind = VolumeJob::Kind::read;
    // A read's level slot is never used: start answers each read with the port's reading itself.
    job.requests.emplace_back(0, std::move(completion));
    enqueue(std::move(job));
}

void SystemControlService::setLevel(SystemControl control, double level, Completion completion) {
    const double clamped = clampLevel(level);
    if (control == SystemControl::brightness) {
        // The answer reports the clamped level that was asked for; nothing is read back.
        brightness_.setLevel(clamped, [clamped, completion = std::move(completion)](std::optional<ServiceError> failed) {
            if (failed) {
                completion(*failed);
                return;
            }
            completion(Reading{clamped, std::nullopt});
        });
        return;
    }
    VolumeJob job;
    job.kind = VolumeJob::Kind::write;
    job.level = clamped;
    job.requests.emplace_back(clamped, std::move(completion));
    enqueue(std::move(job));
}

void SystemControlService::toggleMute(SystemControl control, ServiceCompletion completion) {
    // Brightness has no mute, so the toggle succeeds at once with nothing done.
    if (control == SystemControl::brightness) {
        completion(std::nullopt);
        return;
    }
    VolumeJob job;
    job.kind = VolumeJob::Kind::toggle;
    job.toggled = std::move(completion);
    enqueue(std::move(job));
}

void SystemControlService::enqueue(VolumeJob job) {
    // Two reads in a row read the same; of two writes in a row only the later one's level stays. A tap
    // toggles, so each counts.
    if (!volumeJobs_.empty() && volumeJobs_.back().kind == job.kind && job.kind != VolumeJob::Kind::toggle) {
        VolumeJob& last = volumeJobs_.back();
        last.level = job.level;
        for (auto& request : job.requests) last.requests.push_back(std::move(request));
        return;
    }
    volumeJobs_.push_back(std::move(job));
    runVolumeJobs();
}

void SystemControlService::runVolumeJobs() {
    // A port that answers at once finishes a job inside start(); the loop then takes the next one, rather
    // than each finished job starting the next one a level deeper.
    if (runningJobs_) return;
    // A finished step that runs inside start calls back here and returns at once; this loop then
    // sees volumeJobRunning_ cleared and starts the next job.
    runningJobs_ = true;
    while (!volumeJobRunning_ && !volumeJobs_.empty()) {
        VolumeJob job = std::move(volumeJobs_.front());
        volumeJobs_.pop_front();
        // Set before start so that an answer arriving during the call can clear it again.
        volumeJobRunning_ = true;
        start(std::move(job));
    }
    runningJobs_ = false;
}

void SystemControlService::start(VolumeJob job) {
    // It runs after the completions, so a completion that makes a new volume request still sees a
    // job running, and the new job waits in the queue for this step to start it.
    auto finished = [this] {
        volumeJobRunning_ = false;
        runVolumeJobs();
    };
    switch (job.kind) {
        case VolumeJob::Kind::toggle:
            toggleVolumeMute([finished, done = std::move(job.toggled)](std::optional<ServiceError> failed) {
                done(failed);
                finished();
            });
            return;
        case VolumeJob::Kind::read:
        case VolumeJob::Kind::write: {
            const bool isWrite = job.kind == VolumeJob::Kind::write;
            auto answer = [finished, isWrite,
                           requests = std::move(job.requests)](Expected<Reading, ServiceError> result) {
                // A read, or a failed write, hands every request the same result; a successful
                // write answers each with its own level and the device's mute state.
                for (const auto& [level, done] : requests) {
                    if (result && isWrite) {
                        done(Reading{level, result->isMuted});
                    } else {
                        done(result);
                    }
                }
                finished();
            };
            if (job.kind == VolumeJob::Kind::read) {
                readVolume(std::move(answer));
            } else {
                writeVolume(job.level, std::move(answer));
            }
            return;
        }
    }
}

void SystemControlService::readVolume(Then<Expected<Reading, ServiceError>> then) {
    // Each step's failure ends the read, except the mute state, which is left unknown rather than
    // failing it.
    defaultOutputDevice([this, then = std::move(then)](Expected<std::uint32_t, ServiceError> device) {
        if (!device) {
            then(device.error());
            return;
        }
        volume(*device, [this, then, device = *device](Expected<float, ServiceError> current) {
            if (!current) {
                then(current.error());
                return;
            }
            isMuted(device, [then, level = static_cast<double>(*current)](std::optional<bool> muted) {
                then(Reading{level, muted});
            });
        });
    });
}

void SystemControlService::writeVolume(double level, Then<Expected<Reading, ServiceError>> then) {
    defaultOutputDevice([this, level, then = std::move(then)](Expected<std::uint32_t, ServiceError> device) {
        if (!device) {
            then(device.error());
            return;
        }
        setVolume(*device, static_cast<float>(level),
                  [this, level, then, device = *device](std::optional<ServiceError> failed) {
                      if (failed) {
                          then(*failed);
                          return;
                      }
                      auto answerWithMute = [this, level, then, device] {
                          isMuted(device, [level, then](std::optional<bool> muted) { then(Reading{level, muted}); });
                      };
                      // A level of 0 never unmutes; the answer just carries the current mute
                      // state.
                      if (level <= 0) {
                          answerWithMute();
                          return;
                      }
                      // Raising the slider of a muted output means the user wants to hear it; a slider at 0
                      // stays muted. A failed unmute is not the slider's failure: the answer says muted.
                      isMuted(device, [this, level, then, device, answerWithMute](std::optional<bool> muted) {
                          // An unknown mute state is treated as not muted, so no unmute is tried.
                          if (!muted.value_or(false)) {
                              then(Reading{level, muted});
                              return;
                          }
                          // The unmute's own error is dropped; reading the mute state again lets
                          // the answer show whether the output is still muted.
                          setMute(device, false, [answerWithMute](std::optional<ServiceError>) { answerWithMute(); });
                      });
                  });
    });
}

void SystemControlService::toggleVolumeMute(ServiceCompletion then) {
    defaultOutputDevice([this, then = std::move(then)](Expected<std::uint32_t, ServiceError> device) {
        if (!device) {
            then(device.error());
            return;
        }
        isMuted(*device, [this, then, device = *device](std::optional<bool> muted) {
            // A known mute state is simply flipped; an unknown one, whether there is no switch or
            // its read failed, falls to the emulated mute below.
            if (muted) {
                setMute(device, !*muted, then);
                return;
            }
            volume(device, [this, then, device](Expected<float, ServiceError> current) {
                if (!current) {
                    then(current.error());
                    return;
                }
                // For example, at 0.4 the toggle saves 0.4 and sets 0; the next toggle finds 0 and
                // restores 0.4. With nothing saved, it restores 0.5.
                if (*current > 0) {
                    volumeBeforeMute_ = *current;
                    setVolume(device, 0, then);
                    return;
                }
                setVolume(device, volumeBeforeMute_.value_or(0.5F), [this, then](std::optional<ServiceError> failed) {
                    // The saved volume is cleared only once it is back, so a failed restore tries
                    // the same volume on the next toggle.
                    if (!failed) volumeBeforeMute_.reset();
                    then(failed);
                });
            });
        });
    });
}

void SystemControlService::defaultOutputDevice(Then<Expected<std::uint32_t, ServiceError>> then) {
    audio_.defaultOutputDevice(lifetime_.guard([then = std::move(then)](std::int32_t status, std::uint32_t device) {
        // A nonzero status and a device id of 0 both count as no device; the status goes into the
        // detail.
        if (status != 0 || device == 0) {
            then(unavailable("no output device (" + std::to_string(status) + ")"));
            return;
        }
        then(device);
    }));
}

void SystemControlService::isMuted(std::uint32_t device, Then<std::optional<bool>> then) {
    // Without a mute property the port is never asked; a failed read also gives no answer, so
    // callers cannot tell the two apart.
    if (!audio_.hasMute(device)) {
        then(std::nullopt);
        return;
    }
    audio_.mute(device, lifetime_.guard([then = std::move(then)](std::int32_t status, std::uint32_t value) {
        if (status != 0) {
            then(std::nullopt);
            return;
        }
        // Any nonzero value counts as muted.
        then(value != 0);
    }));
}

void SystemControlService::setMute(std::uint32_t device, bool muted, Then<std::optional<ServiceError>> then) {
    audio_.setMute(device, muted ? 1 : 0, lifetime_.guard([then = std::move(then)](std::int32_t status) {
        if (status != 0) {
            then(unavailable("mute write " + std::to_string(status)));
            return;
        }
        then(std::nullopt);
    }));
}

void SystemControlService::volume(std::uint32_t device, Then<Expected<float, ServiceError>> then) {
    // Unlike a missing mute, a missing volume property is a failure.
    if (!audio_.hasVolume(device)) {
        then(unavailable("volume not supported"));
        return;
    }
    audio_.volume(device, lifetime_.guard([then = std::move(then)](std::int32_t status, float value) {
        if (status != 0) {
            then(unavailable("volume read " + std::to_string(status)));
            return;
        }
        then(value);
    }));
}

void SystemControlService::setVolume(std::uint32_t device, float volume, Then<std::optional<ServiceError>> then) {
    audio_.setVolume(device, volume, lifetime_.guard([this, then = std::move(then)](std::int32_t status) {
        if (status != 0) {
            // Of all the port's failures, only a failed volume write is logged.
            writeLog(logger_, LogTexts::volumeSetFailed, status);
            then(unavailable("volume write " + std::to_string(status)));
            return;
        }
        then(std::nullopt);
    }));
}

}  // namespace kovrel
