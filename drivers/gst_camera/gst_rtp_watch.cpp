// Buffer probes on the depayloaders' inputs read each RTP packet's
// sequence number and timestamp; the jitter buffers' statistics are read
// when a frame is read. The counts go to the camera's figures as they grow.
#include "gst_rtp_watch.h"

#include <camera_core/frame_accounting.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gst_rtp_functions.h"

namespace gst_camera {
namespace {

// Frame steps kept for their median; a few are needed before it means much.
constexpr std::size_t RTP_STEPS_KEPT = 16;
constexpr std::size_t RTP_STEPS_FOR_MEDIAN = 3;
// A step longer than this many usual steps leaves frames out.
constexpr double RTP_GAP_STEPS = 1.5;
// A sequence number this far behind the last is a packet late or repeated,
// not a jump ahead over lost ones.
constexpr std::uint16_t RTP_SEQUENCE_BEHIND = 0x8000;

std::uint32_t MedianStep(std::vector<std::uint32_t> steps) {
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                   steps.end());
  return steps[steps.size() / 2];
}

}  // namespace

void RtpWatch::Counter::Packet(std::uint16_t sequence, std::uint32_t timestamp) {
  if (any) {
    const auto ahead = static_cast<std::uint16_t>(sequence - lastSequence);
    if (ahead == 0 || ahead >= RTP_SEQUENCE_BEHIND) {
      return;  // repeated or late: nothing new
    }
    packetsLost += ahead - 1u;
  }
  any = true;
  lastSequence = sequence;
  if (!anyFrame) {
    anyFrame = true;
    lastTimestamp = timestamp;
    return;
  }
  // Timestamps of one frame's packets are equal; a new one starts a frame.
  const auto step = static_cast<std::uint32_t>(timestamp - lastTimestamp);
  if (step == 0 || step >= 0x80000000u) {
    return;
  }
  lastTimestamp = timestamp;
  if (steps.size() >= RTP_STEPS_FOR_MEDIAN) {
    const double usual = MedianStep(steps);
    if (usual > 0 && step > RTP_GAP_STEPS * usual) {
      framesLost += static_cast<std::uint64_t>(std::llround(step / usual)) - 1;
    }
  }
  steps.push_back(step);
  if (steps.size() > RTP_STEPS_KEPT) {
    steps.erase(steps.begin());
  }
}

struct RtpWatch::State {
  std::mutex mutex;
  // One counter per watched pad, in the order they were found.
  std::vector<Counter> counters;
  std::vector<GWeakRef*> jitterBuffers;
  std::atomic<bool> carries{false};
  std::uint64_t packetsReported = 0;
  std::uint64_t framesTaken = 0;

  ~State() {
    for (GWeakRef* ref : jitterBuffers) {
      g_weak_ref_clear(ref);
      delete ref;
    }
  }

  // Under mutex: the packets lost, by the probes or by a jitter buffer
  // where it counted more, told to the figures as they grow.
  void ReportPackets(std::uint64_t jitterLost) {
    std::uint64_t counted = 0;
    for (const Counter& counter : counters) {
      counted += counter.packetsLost;
    }
    const std::uint64_t lost = std::max(counted, jitterLost);
    // Told even when nothing is new: the figures, started afresh when the
    // camera was activated, learn that the source carries RTP.
    camera_core::NoteRtpPacketsLost(lost > packetsReported ? lost - packetsReported : 0);
    packetsReported = std::max(lost, packetsReported);
    carries.store(true);
  }
};

namespace {

using StatePointer = std::shared_ptr<RtpWatch::State>;

// What one probe counts into: the watch's state, kept alive by the probe,
// and its own counter there.
struct RtpProbe {
  StatePointer state;
  std::size_t counter;
};

GstPadProbeReturn RtpOnPacket(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data) {
  const auto* probe = static_cast<RtpProbe*>(data);
  RtpWatch::State& state = *probe->state;
  auto count = [&](GstBuffer* buffer) {
    const RtpFunctions& functions = Rtp();
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!functions.map(buffer, GST_MAP_READ, &rtp)) {
      return;
    }
    const std::uint16_t sequence = functions.get_seq(&rtp);
    const std::uint32_t timestamp = functions.get_timestamp(&rtp);
    functions.unmap(&rtp);
    state.counters[probe->counter].Packet(sequence, timestamp);
  };
  std::lock_guard lock(state.mutex);
  if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && GST_IS_BUFFER(buffer)) {
    count(buffer);
  } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
             list && GST_IS_BUFFER_LIST(list)) {
    const guint length = gst_buffer_list_length(list);
    for (guint index = 0; index < length; ++index) {
      count(gst_buffer_list_get(list, index));
    }
  }
  state.ReportPackets(0);
  return GST_PAD_PROBE_OK;
}

void RtpFreeProbe(gpointer data) { delete static_cast<RtpProbe*>(data); }

bool RtpKlassHas(GstElement* element, const char* word) {
  GstElementFactory* factory = gst_element_get_factory(element);
  const char* klass =
      factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
  return klass && std::strstr(klass, word);
}

bool RtpIsJitterBuffer(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
  return name && std::strcmp(name, "rtpjitterbuffer") == 0;
}

void RtpConsider(GstElement* element, const StatePointer& state) {
  if (RtpIsJitterBuffer(element)) {
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, element);
    std::lock_guard lock(state->mutex);
    state->jitterBuffers.push_back(ref);
    return;
  }
  if (!RtpKlassHas(element, "Depayloader")) {
    return;
  }
  // A depayloader's plugin is linked with the RTP library, so it is in the
  // process by now and this open only finds it.
  std::string why;
  if (!LoadRtp(&why)) {
    std::fprintf(stderr, "gst camera: %s; RTP packets go uncounted\n", why.c_str());
    return;
  }
  GstPad* input = gst_element_get_static_pad(element, "sink");
  if (!input) {
    return;
  }
  std::size_t counter = 0;
  {
    std::lock_guard lock(state->mutex);
    counter = state->counters.size();
    state->counters.emplace_back();
  }
  gst_pad_add_probe(
      input,
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      RtpOnPacket, new RtpProbe{state, counter}, RtpFreeProbe);
  gst_object_unref(input);
}

void RtpOnElementAdded(GstBin* /*bin*/, GstBin* /*sub*/, GstElement* element, gpointer data) {
  RtpConsider(element, *static_cast<StatePointer*>(data));
}

void RtpFreeClosure(gpointer data, GClosure* /*closure*/) {
  delete static_cast<StatePointer*>(data);
}

}  // namespace

RtpWatch::RtpWatch() : state_(std::make_shared<State>()) {}

void RtpWatch::Attach(GstElement* pipeline) {
  if (!pipeline || !GST_IS_BIN(pipeline)) {
    return;
  }
  g_signal_connect_data(pipeline, "deep-element-added", G_CALLBACK(RtpOnElementAdded),
                        new StatePointer(state_), RtpFreeClosure, GConnectFlags{});
  GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    RtpConsider(GST_ELEMENT(g_value_get_object(&item)), state_);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
}

bool RtpWatch::Carries() const { return state_->carries.load(); }

std::uint32_t RtpWatch::TakeFramesLost() {
  std::vector<GstElement*> buffers;
  {
    std::lock_guard lock(state_->mutex);
    for (GWeakRef* ref : state_->jitterBuffers) {
      if (auto* element = static_cast<GstElement*>(g_weak_ref_get(ref))) {
        buffers.push_back(element);
      }
    }
  }
  // Read outside the lock: the jitter buffer takes its own.
  std::uint64_t jitterLost = 0;
  for (GstElement* element : buffers) {
    GstStructure* stats = nullptr;
    g_object_get(element, "stats", &stats, nullptr);
    guint64 lost = 0;
    if (stats && gst_structure_get_uint64(stats, "num-lost", &lost)) {
      jitterLost += lost;
    }
    if (stats) {
      gst_structure_free(stats);
    }
    gst_object_unref(element);
  }
  std::lock_guard lock(state_->mutex);
  if (!state_->carries.load() && buffers.empty()) {
    return 0;
  }
  state_->ReportPackets(jitterLost);
  std::uint64_t frames = 0;
  for (const Counter& counter : state_->counters) {
    frames += counter.framesLost;
  }
  const std::uint64_t fresh = frames - std::min(frames, state_->framesTaken);
  state_->framesTaken = frames;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(fresh, UINT32_MAX));
}

}  // namespace gst_camera
