// The movie path's container probe over arbitrary bytes: a graph rendered on the source filter
// over a memory stream, as the movie player builds it, and its picture size asked.
#include <cstddef>
#include <cstdint>

#include "media/game_file_stream.h"
#include "media/game_source_filter.h"
#include "platform/media/com.h"
#include "platform/media/guids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform;
  GameFileStream stream(data, size, 0);
  HRESULT h = S_OK;
  auto* filter = new GameSourceFilter(&stream, &h);
  filter->AddRef();
  {
    ComPtr<IGraphBuilder> graph;
    if (succeeded(h) &&
        succeeded(coCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.putVoid())) &&
        succeeded(graph->AddFilter(filter, nullptr)) && succeeded(graph->Render(filter->outputPin()))) {
      if (auto video = graph.as<IBasicVideo>(IID_IBasicVideo)) {
        int32_t w = 0, height = 0;
        video->get_SourceWidth(&w);
        video->get_SourceHeight(&height);
      }
    }
  }
  delete filter;
  return 0;
}
