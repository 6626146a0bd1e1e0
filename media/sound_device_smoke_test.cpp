// The real sound device: SDL2's disk driver plays a sound through the graph (faster than real
// time) and the graph completes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/kt_file.h"
#include "media/game_file_stream.h"
#include "media/game_source_filter.h"
#include "platform/media/filter_graph.h"
#include "platform/testing/scoped_temp_folder.h"
#include "tools/media_fixtures/media_fixtures.h"

using namespace platform;

// Writes a short stereo tone as beep.wav, opens it through GameFileStream and wraps it in a
// GameSourceFilter. A filter graph then renders the filter's output pin, runs, and is waited on
// until EC_COMPLETE before it is stopped. SDL's output is redirected to out.raw in the temporary
// folder, and that file's size is checked last.
TEST(SoundDevice, PlaysThroughSdlAudioToTheEnd) {
  ScopedTempFolder folder;
  // The disk driver writes the audio to a file instead of a device, and a 1 ms delay between
  // writes lets playback run faster than real time.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  setenv("SDL_DISKAUDIOFILE", (folder.path() / "out.raw").c_str(), 1);
  skipFileOpenErrors = 1;
  ScopedTempFolder::write("beep.wav", fixtures::pcmWave(fixtures::toneSamples(8820, 2, 44100), 2, 44100));
  bool opened = false;
  GameFileStream stream("beep.wav", opened);
  ASSERT_TRUE(opened);
  HRESULT h = E_FAIL;
  auto* filter = new GameSourceFilter(&stream, &h);
  filter->AddRef();
  {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(coCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.putVoid()), S_OK);
    graph->AddFilter(filter, nullptr);
    ComPtr<IPin> pin;
    filter->FindPin(u"Output", pin.put());
    ASSERT_EQ(graph->Render(pin.get()), S_OK);
    ASSERT_EQ(graph.as<IMediaControl>(IID_IMediaControl)->Run(), S_OK);
    auto events = graph.as<IMediaEventEx>(IID_IMediaEventEx);
    int32_t code = 0;
    intptr_t p1, p2;
    bool completed = false;
    while (!completed && events->GetEvent(&code, &p1, &p2, 20000) == S_OK) completed = code == EC_COMPLETE;
    EXPECT_TRUE(completed);
    graph.as<IMediaControl>(IID_IMediaControl)->Stop();
  }
  delete filter;
  // The device wrote the mix to its file.
  EXPECT_GT(std::filesystem::file_size(folder.path() / "out.raw"), 8820u * 4);
}
