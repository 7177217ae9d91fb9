'use strict';
// The page's sound: the chip's samples (49715.9 Hz, 16-bit) as web.cpp hands them over, in
// bursts at every wait of the program, played a steady distance behind: kept near
// kTargetMs of queued sound, resampled linearly to the output's rate. Loaded twice: as an
// AudioWorklet module (registerProcessor is defined there) and as a plain script for the
// ScriptProcessor fallback, which uses SampleQueue on the page's own thread.

const kChipRateHz = 3579545 / 72;
const kTargetMs = 30;  // queued sound aimed for
const kMaxMs = 90;     // beyond this the queue is cut back to the target at once

class SampleQueue {
  constructor(outputRateHz) {
    this.step = kChipRateHz / outputRateHz;  // chip samples per output sample
    this.target = Math.round(kChipRateHz * kTargetMs / 1000);
    this.max = Math.round(kChipRateHz * kMaxMs / 1000);
    this.chunks = [];
    this.queued = 0;     // chip samples not yet played
    this.position = 0;   // in the first chunk, fractional
    this.priming = true; // silent until the target is queued (the start, an underrun)
    this.played = 0;     // the chip sample now playing, as the program numbered it
  }

  // A chunk of chip samples, `first` being the index of its first.
  Push(samples, first) {
    this.chunks.push({ samples, first });
    this.queued += samples.length;
    if (this.queued > this.max) this.Drop(this.queued - this.target);
  }

  Drop(count) {
    while (count > 0 && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const left = chunk.samples.length - Math.floor(this.position);
      if (left <= count) {
        this.chunks.shift();
        this.position = 0;
        this.queued -= left;
        count -= left;
      } else {
        this.position += count;
        this.queued -= count;
        count = 0;
      }
    }
  }

  Sample(offset) {
    let index = Math.floor(this.position) + offset;
    for (const chunk of this.chunks) {
      if (index < chunk.samples.length) return chunk.samples[index];
      index -= chunk.samples.length;
    }
    return 0;
  }

  // Fills out (floats in -1..1) with the next output samples.
  Pull(out) {
    if (this.priming && this.queued >= this.target) this.priming = false;
    // Kept near the target by playing a little faster or slower (0.5%, inaudible).
    const step = this.queued > this.target * 1.25 ? this.step * 1.005
               : this.queued < this.target * 0.75 ? this.step * 0.995 : this.step;
    for (let i = 0; i < out.length; ++i) {
      if (this.priming || this.queued < 2) {
        this.priming = true;
        out[i] = 0;
        continue;
      }
      const fraction = this.position - Math.floor(this.position);
      const a = this.Sample(0), b = this.Sample(1);
      out[i] = (a + (b - a) * fraction) / 32768;
      const before = Math.floor(this.position);
      this.position += step;
      const advanced = Math.floor(this.position) - before;
      this.queued -= advanced;
      while (this.chunks.length > 0 && this.position >= this.chunks[0].samples.length) {
        this.position -= this.chunks[0].samples.length;
        this.chunks.shift();
      }
    }
    if (this.chunks.length > 0) this.played = this.chunks[0].first + Math.floor(this.position);
  }
}

if (typeof registerProcessor === 'function') {
  registerProcessor('veltrix-chip', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new SampleQueue(sampleRate);
      this.port.onmessage = (event) => this.queue.Push(event.data.samples, event.data.first);
    }
    process(inputs, outputs) {
      const channels = outputs[0];
      this.queue.Pull(channels[0]);
      for (let c = 1; c < channels.length; ++c) channels[c].set(channels[0]);
      return true;
    }
  });
}
