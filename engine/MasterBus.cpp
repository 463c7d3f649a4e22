#include "engine/BrumvaleAudioProcessor.h"
#include "engine/RawValues.h"

#include "engine/dsp/DspCommon.h"

// The master bus of the main deck (audio thread): tube compressor, master gain, limiter. The
// compressor's settings and the limiter's record are filled by deck A's renderDeck each block.

void BrumvaleAudioProcessor::runMasterBus (float* left, float* right, int n, const float* sidechain)
{
    // The compressor runs in every block, also when switched off, so its oversampling latency
    // never leaves the signal path. The kick drives its detector only while the side-chain is on.
    const bool sidechainOn = bv::rawSwitch (compressorRaw.compScKick);
    tubeCompressor.process (left, right, n, sidechainOn ? sidechain : nullptr);

    // A moved "masterGain" starts a new linear ramp of floor(0.02 fs) samples from where the
    // gain stands (the smoother keeps its ramp when the target has not changed).
    const float masterDb = bv::rawPlain (globalRaw.masterGain);
    masterGainSmoothed.setTargetValue (bv::dsp::dbToGain (masterDb));

    if (masterGainSmoothed.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = masterGainSmoothed.getNextValue();
            left[i] *= g;
            right[i] *= g;
        }
    }
    else
    {
        const float g = masterGainSmoothed.getTargetValue();
        if (g != 1.0f)
        {
            juce::FloatVectorOperations::multiply (left, g, n);
            juce::FloatVectorOperations::multiply (right, g, n);
        }
    }

    limiter.process (left, right, n, limiterParams);
}
