// The sound card as every sound path of the project plays it (live audio, --wav, the web
// page, veltrix-tool play and opl): the chip, played from register writes stamped with
// machine time, through the card's output stage into a sink.
#pragma once

#include <cstdint>

#include "pc/opl2/chip.h"
#include "pc/opl2/output_stage.h"
#include "pc/opl2/sample_sink.h"
#include "pc/opl2/stamped_renderer.h"

namespace opl2 {

class CardRenderer {
 public:
  // The card's output goes to `line_out`; the chip starts from its power-on state at time 0.
  explicit CardRenderer(SampleSink& line_out) : output_(line_out) {}
  CardRenderer(const CardRenderer&) = delete;
  CardRenderer& operator=(const CardRenderer&) = delete;

  // A register write stamped with machine time (StampedRenderer::Write).
  void Write(int64_t time_ns, uint8_t reg, uint8_t value) { renderer_.Write(time_ns, reg, value); }
  // Renders every sample that ends by time_ns.
  void RenderUntil(int64_t time_ns) { renderer_.RenderUntil(time_ns); }
  int64_t SamplesRendered() const { return chip_.SampleCount(); }

  // For paths that drive the chip themselves (a register log's own timing): the chip, and
  // the card's output stage in front of the line out.
  Chip& ChipItself() { return chip_; }
  SampleSink& Output() { return output_; }

 private:
  Chip chip_;
  CardOutput output_;
  StampedRenderer renderer_{chip_, output_};
};

}  // namespace opl2
