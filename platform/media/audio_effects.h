// The nine audio effects every system has installed: "Chorus", "Compressor", "Distortion",
// "Echo", "I3DL2Reverb", "Flanger", "Gargle", "ParamEq" and "WavesReverb", as small
// deterministic DSP on the graph's 16-bit stereo at 44100 Hz, each with its usual default
// parameters. They are registered (registerAudioEffect) before the first enumeration.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/dmo.h"
#include "platform/media/guids.h"

namespace platform {

inline constexpr CLSID CLSID_ChorusEffect = layerGuid(8, 1);
inline constexpr CLSID CLSID_CompressorEffect = layerGuid(8, 2);
inline constexpr CLSID CLSID_DistortionEffect = layerGuid(8, 3);
inline constexpr CLSID CLSID_EchoEffect = layerGuid(8, 4);
inline constexpr CLSID CLSID_I3DL2ReverbEffect = layerGuid(8, 5);
inline constexpr CLSID CLSID_FlangerEffect = layerGuid(8, 6);
inline constexpr CLSID CLSID_GargleEffect = layerGuid(8, 7);
inline constexpr CLSID CLSID_ParamEqEffect = layerGuid(8, 8);
inline constexpr CLSID CLSID_WavesReverbEffect = layerGuid(8, 9);

struct StandardEffect {
  std::string name;
  CLSID clsid;
  AudioEffectFactory factory;
};

// The nine in enumeration order.
std::vector<StandardEffect> standardAudioEffects();

// The parameters the effects run with: the usual defaults of each.
namespace effect_defaults {
// Chorus and Flanger: percent wet, percent depth of the delay's modulation, percent feedback,
// the modulation's frequency (Hz, a sine), the centre delay (ms), the right channel's phase
// lead (degrees).
struct Modulated {
  double wetDryMix, depth, feedback, frequency, delayMs, phaseDegrees;
};
inline constexpr Modulated kChorus{50, 10, 25, 1.1, 16, 90};
inline constexpr Modulated kFlanger{50, 100, -50, 0.25, 2, 0};
// Compressor: gain (dB), attack and release (ms), threshold (dBFS), ratio, predelay (ms).
inline constexpr double kCompressorGain = 0, kCompressorAttack = 10, kCompressorRelease = 200,
                        kCompressorThreshold = -20, kCompressorRatio = 3, kCompressorPredelay = 4;
// Distortion: gain after it (dB), edge (percent), the band kept after it (centre and width, Hz),
// the low-pass before it (Hz).
inline constexpr double kDistortionGain = -18, kDistortionEdge = 15, kDistortionPostEqCentre = 2400,
                        kDistortionPostEqBandwidth = 2400, kDistortionPreLowpass = 8000;
// Echo: percent wet, percent feedback, left and right delays (ms); the delays do not swap sides.
inline constexpr double kEchoWetDryMix = 50, kEchoFeedback = 50, kEchoLeftDelay = 500, kEchoRightDelay = 500;
// Gargle: the rate of its triangle (Hz).
inline constexpr double kGargleRate = 20;
// ParamEq: centre (Hz), bandwidth (semitones), gain (dB).
inline constexpr double kParamEqCentre = 8000, kParamEqBandwidth = 12, kParamEqGain = 0;
// I3DL2Reverb: room and its high-frequency level (mB), decay time (s) and its high-frequency
// ratio, the reflections' level (mB) and delay (s), the reverb's level (mB) and delay after the
// reflections (s), the high-frequency reference (Hz).
inline constexpr double kI3dl2Room = -1000, kI3dl2RoomHf = -100, kI3dl2DecayTime = 1.49, kI3dl2DecayHfRatio = 0.83,
                        kI3dl2Reflections = -2602, kI3dl2ReflectionsDelay = 0.007, kI3dl2Reverb = 200,
                        kI3dl2ReverbDelay = 0.011, kI3dl2HfReference = 5000;
// WavesReverb: input gain and reverb mix (dB), reverb time (ms), high-frequency time ratio.
inline constexpr double kWavesInGain = 0, kWavesReverbMix = 0, kWavesReverbTime = 1000, kWavesHighFreqRatio = 0.001;
}  // namespace effect_defaults

}  // namespace platform
