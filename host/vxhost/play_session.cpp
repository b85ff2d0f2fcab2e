#include "host/vxhost/play_session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "host/vxhost/backup_files.h"
#include "host/vxhost/backup_losses.h"
#include "host/vxhost/figure_lines.h"
#include "host/vxhost/input_files.h"
#include "host/vxhost/input_streams.h"
#include "host/vxhost/library_registration.h"
#include "host/vxhost/output_checks.h"
#include "host/vxhost/output_refusals.h"
#include "host/vxhost/play_window.h"
#include "host/vxhost/stream_feeder.h"
#include "host/vxhost/stream_limits.h"
#include "host/vxhost/stream_rate.h"
#include "host/vxhost/unfinished_outputs.h"
#include "platform/com/connection_point.h"
#include "platform/com/control_site.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/gfx/screen_output.h"
#include "videoctrl/backup/backup_file_name.h"
#include "videoctrl/backup/backup_messages.h"
#include "videoctrl/backup/second_positions.h"

namespace vxhost {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kViewWidth = 960;
constexpr int kViewHeight = 540;
constexpr WPARAM kEscapeKey = 0x1B;
constexpr int kTicksPerReport = 1000 / static_cast<int>(PlayWindow::kTickMs);
// Once the feeder is done, a figure of 0 reported at least this long afterwards covers a
// whole second without a decoded picture: everything fed has been decoded.
constexpr auto kQuietAfterFeeding = std::chrono::milliseconds(2100);
constexpr auto kReportInterval = std::chrono::milliseconds(1100);
// The control offers layouts of up to this many tiles until its maximum is raised.
constexpr int kDefaultMaxSplitMode = 16;

struct PlayInputs {
  std::vector<StreamProbe> streams;  // what the probe found; the feed reads them again
  std::vector<std::string> paths;
  std::vector<bool> shown;                 // per stream: the control can show some of its pictures
  std::vector<double> rates;               // per stream: pictures a second
  std::vector<std::string> camera_names;
  std::shared_ptr<const InputFile> audio;  // none without --audio
};

int Fail(const std::string& why) {
  std::fprintf(stderr, "vxhost: %s\n", why.c_str());
  return 1;
}

std::string HresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

size_t KiB(size_t bytes) { return (bytes + 1023) / 1024; }

// "a", "a, b".
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// Names, before the play, what of a stream the control cannot show (as the probe found it): the
// pictures its decoders refuse and those larger than one entry of its stream slots. Decoding starts at a key
// picture: true when one of them can be shown.
bool SayWhatCannotBeShown(const std::string& path, const StreamProbe& probe) {
  const size_t refused = probe.refused;
  if (refused == probe.pictures) {
    for (const std::string& reason : probe.reasons)
      std::fprintf(stderr, "%s: %s, so its tile stays empty\n", path.c_str(), reason.c_str());
    return false;
  }
  if (refused > 0) {
    for (const std::string& reason : probe.reasons)
      std::fprintf(stderr, "%s: pictures %zu to %zu (%zu of %zu): %s, so these pictures are not shown\n", path.c_str(),
                   probe.first_refused + 1, probe.last_refused + 1, refused, probe.pictures, reason.c_str());
  }
  if (probe.too_large > 0)
    std::fprintf(stderr,
                 "%s: %zu of its %zu pictures %s larger than the %zu KB the video control takes in one picture "
                 "(the largest has %zu KB); it refuses such pictures\n",
                 path.c_str(), probe.too_large, probe.pictures, probe.too_large == 1 ? "is" : "are",
                 kControlLargestEntry / 1024, KiB(probe.largest));
  if (!probe.key_can_be_shown)
    std::fprintf(stderr,
                 "%s: none of its key pictures can be shown, and decoding starts at one, so its tile stays empty\n",
                 path.c_str());
  return probe.key_can_be_shown;
}

// Names the rate a stream is stamped at. A backup places a second's pictures in its 30 chunks
// of that second, a picture at most 100 ms late into the next second's first chunks: of a
// faster stream the first pictures of a second are spread over it, later than their stamps by
// up to half a second at 60 a second, and it leaves out the pictures that find no chunk so,
// and those after them up to the next key picture, as they refer to those left out.
void SayRate(const std::string& path, const StreamRate& rate, bool backup) {
  std::printf("%s plays at %s\n", path.c_str(), DescribeRate(rate).c_str());
  if (backup && rate.pictures_per_second > kBackupChunksPerSecond)
    std::printf(
        "%s: its backup holds %d pictures a second, spread over their second (a picture may show more than "
        "100 ms after its stamp), and leaves out the rest up to the next key picture\n",
        path.c_str(), kBackupChunksPerSecond);
}

std::optional<PlayInputs> LoadInputs(const PlayOptions& options, std::string* error) {
  PlayInputs inputs;
  for (const std::string& path : options.streams) {
    std::optional<StreamProbe> stream = ProbeStream(path, options.pictures_per_second, error);
    if (!stream) return std::nullopt;
    if (stream->key_pictures == 0) {
      *error = path + " has no sequence parameter set: the control cannot start decoding it";
      return std::nullopt;
    }
    inputs.paths.push_back(path);
    inputs.shown.push_back(SayWhatCannotBeShown(path, *stream));
    SayRate(path, stream->rate, !options.backup_folder.empty());
    inputs.rates.push_back(stream->rate.pictures_per_second);
    inputs.streams.push_back(std::move(*stream));
    inputs.camera_names.push_back(CameraNameFor(path));
  }
  if (!options.audio_path.empty()) {
    inputs.audio = OpenAudio(options.audio_path, error);
    if (!inputs.audio) return std::nullopt;
  }
  return inputs;
}

// The feeder's frames, sent to the control through its automation methods.
class ControlFeedSink : public FeedSink {
 public:
  ControlFeedSink(const VideoControl& control, PlayObserver* observer, int32_t base_seconds)
      : control_(control), observer_(observer), base_seconds_(base_seconds) {}
  bool ShowVideo(int slot, FrameStamp stamp, std::span<const uint8_t> bytes, bool key) override {
    return control_.SetStreamData(slot, stamp, false, key, bytes).Ok();
  }
  void PlayAudio(FrameStamp stamp, std::span<const uint8_t> bytes) override {
    control_.SetStreamData(0, stamp, true, false, bytes);
  }
  bool BackUp(int channel, FrameStamp stamp, std::span<const uint8_t> bytes, bool audio, bool key) override {
    const bool taken = control_.SetBackupData(channel, stamp, bytes, audio, key).Ok();
    if (audio) answers_.NoteAudio(taken);
    else answers_.NotePicture(channel, key, taken);
    if (taken) return true;
    if (observer_) observer_->OnBackupDropped(channel, int64_t{stamp.seconds - base_seconds_} * 1000 + stamp.msec, audio);
    return false;
  }
  // Read once the feeder has ended.
  const BackupAnswers& Answers() const { return answers_; }

 private:
  const VideoControl& control_;
  PlayObserver* const observer_;
  const int32_t base_seconds_;
  BackupAnswers answers_;
};

std::vector<LONG> EventArguments(DISPPARAMS* params) {
  std::vector<LONG> args;
  if (!params) return args;
  for (UINT i = params->cArgs; i-- > 0;) {  // rgvarg holds them last first
    com::Variant value;
    args.push_back(SUCCEEDED(VariantChangeType(&value, &params->rgvarg[i], 0, VT_I4)) ? value.lVal : 0);
  }
  return args;
}

void PrintEvent(const ControlEvent& event) {
  const auto arg = [&](size_t i) { return i < event.args.size() ? static_cast<long>(event.args[i]) : 0L; };
  if (event.id == kDispidClick)
    std::printf("click at %ld,%ld\n", arg(0), arg(1));
  else if (event.id == kDispidDblClick)
    std::printf("double click at %ld,%ld\n", arg(0), arg(1));
  else
    std::printf("control event %ld (channel %ld, time %ld)\n", arg(0), arg(2), arg(3));
  std::fflush(stdout);
}

// Everything the run holds, released in the right order whatever step fails.
struct PlaySession {
  PlayWindow window;
  com::ComPtr<IUnknown> control;
  com::ComPtr<com::ComObject<com::ControlSite>> site;
  com::ComPtr<com::ComObject<com::EventSink>> sink;
  DWORD sink_cookie = 0;
  std::optional<VideoControl> automation;
  std::unique_ptr<ControlFeedSink> feed_sink;
  std::unique_ptr<StreamFeeder> feeder;
  bool backup_running = false;
  bool on_screen = false;

  ~PlaySession() {
    if (feeder) feeder->Stop();
    if (backup_running && automation) automation->StopBackup();
    automation.reset();
    if (sink_cookie) com::DisconnectEvents(control.get(), kVideoControlEventsIid, sink_cookie);
    if (control) com::CloseControl(control.get());
    control.reset();
    site.reset();
    sink.reset();
    if (window.IsWindow()) window.DestroyWindow();
    if (on_screen) gfx::DisableScreenOutput();
    CoFreeUnusedLibraries();
  }
};

class PlayRun {
 public:
  PlayRun(const PlayOptions& options, PlayInputs inputs, PlayHooks hooks)
      : options_(options), inputs_(std::move(inputs)), hooks_(hooks), base_seconds_(static_cast<int32_t>(std::time(nullptr))) {}

  int Run(const std::string& library);

 private:
  int Prepare(const std::string& library);
  int CreateControl();
  int LayOutTiles();
  int StartBackup();
  void StartFeeder();
  void OnTick();
  bool AllShown();
  void FinishWork();
  void NoteControlMessage(const MSG& msg);
  void DispatchPending();
  void PrintFeedCounts();
  int Report();
  int ReportSnapshot();
  int ReportBackup();
  void NoteWhyBackupFilesNotOpened();
  int ReportBackupOpenFailures() const;
  void PrintBackupDropped() const;
  std::vector<std::filesystem::path> BackupPaths() const;
  void NoteCutBackupNames() const;
  int ReportStreamsNotShown();
  int ReportInputsCutShort() const;

  const PlayOptions& options_;
  PlayInputs inputs_;
  PlayHooks hooks_;
  const int32_t base_seconds_;
  PlaySession session_;
  Clock::time_point started_;
  std::optional<Clock::time_point> feeding_done_;
  std::optional<Clock::time_point> quiet_since_;  // first tick that saw a figure of 0
  FigureLines figure_lines_{kTicksPerReport};
  bool all_shown_ = false;
  bool finished_ = false;
  bool snapshot_requested_ = false;
  FileStamp snapshot_before_;  // the file at the snapshot's path before the control wrote it
  bool counts_printed_ = false;
  bool saw_pictures_ = false;  // a figure above 0 was read: some picture was decoded
  std::vector<ChannelFiles> backup_files_;          // the files the control names for the streams' channels
  std::vector<std::filesystem::path> backup_held_;  // those it held open for this run before it stopped
  int backup_open_failures_ = 0;
  int backup_write_failures_ = 0;
  // Why the control could not open its files, as it was when it said so: the program that
  // held a file may have closed it by the end of the play.
  std::string backup_folder_refuses_;
  std::vector<std::pair<std::filesystem::path, std::string>> backup_files_not_opened_;
  std::vector<std::string> backup_files_left_out_;  // in a folder that takes no files: those this run did not open
  // The feed's readers, owned by the feeder: read once it has stopped.
  std::vector<const StreamFileSource*> stream_sources_;
  const AudioFileSource* audio_source_ = nullptr;
};

int RunPlayWith(const PlayOptions& options, PlayInputs inputs, PlayHooks hooks, const std::string& library) {
  int rc = 0;
  {
    PlayRun run(options, std::move(inputs), hooks);
    rc = run.Run(library);
  }
  NotePlayReported();  // the run has ended, and with it anything its quick end could cut
  return rc;
}

int PlayRun::Run(const std::string& library) {
  if (int rc = Prepare(library); rc != 0) return rc;
  if (int rc = CreateControl(); rc != 0) return rc;
  if (int rc = LayOutTiles(); rc != 0) return rc;
  if (int rc = StartBackup(); rc != 0) return rc;
  if (hooks_.observer) {
    HWND control_window = nullptr;
    if (auto in_place = session_.control.As<IOleInPlaceObject>()) in_place->GetWindow(&control_window);
    hooks_.observer->OnShowing(session_.window.m_hWnd, control_window, *session_.automation);
  }
  StartFeeder();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Esc ends the play whichever window has the keyboard focus.
    if (msg.message == WM_KEYDOWN && msg.wParam == kEscapeKey) break;
    NoteControlMessage(msg);
    DispatchMessageW(&msg);
  }
  KillTimer(session_.window.m_hWnd, PlayWindow::kTickTimer);
  FinishWork();
  DispatchPending();
  NoteSnapshotDone();
  PrintFeedCounts();
  const int rc = Report();
  // The files are complete either way; a play the display cut short did not end as asked.
  if (session_.on_screen && gfx::ScreenOutputLost()) return Fail("the connection to the display was lost");
  return rc;
}

// Dispatches what is waiting in this thread's queue (a posted snapshot request, a backup's
// failure report).
void PlayRun::DispatchPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    NoteControlMessage(msg);
    DispatchMessageW(&msg);
  }
}

// The backup writers report a file they could not open or write by a message posted to the
// control's window, which the control leaves alone; it passes through this thread's queue.
void PlayRun::NoteControlMessage(const MSG& msg) {
  if (msg.message == WM_BACKUP_OPEN_FAILED && backup_open_failures_++ == 0) NoteWhyBackupFilesNotOpened();
  if (msg.message == WM_BACKUP_WRITE_FAILED) ++backup_write_failures_;
}

int PlayRun::Prepare(const std::string& library) {
  std::printf("registry: %s\n", com::RegistryRootFolder().c_str());
  const EnsuredRegistration registration = RegisterForUserWhenNeeded(kVideoControlProgId, library);
  if (!registration.outcome.error.empty()) return Fail("cannot register " + library + ": " + registration.outcome.error);
  if (FAILED(registration.outcome.hr)) {
    const std::string registry = com::RegistryRootFolder();
    const std::string why = WhyFolderRefusesFiles(registry);
    return Fail("registering " + library + " for the current user failed" +
                (why.empty() ? " (" + HresultText(registration.outcome.hr) + ")"
                             : ": the registry folder " + registry + " takes no files: " + why));
  }
  if (registration.registered_now) std::printf("registered %s for the current user\n", library.c_str());
  if (options_.window) {
    session_.on_screen = gfx::EnableScreenOutput();
    if (!session_.on_screen) std::printf("no display: playing offscreen\n");
  }
  return 0;
}

int PlayRun::CreateControl() {
  auto resize = [this](int width, int height) {
    if (session_.control) com::MoveControl(session_.control.get(), RECT{0, 0, width, height});
  };
  if (!session_.window.Open(kViewWidth, kViewHeight, [this] { OnTick(); }, resize))
    return Fail("cannot create the host window");
  HRESULT hr = com::CreateInstanceByName(kVideoControlProgId, IID_IUnknown, session_.control.receive_void());
  if (FAILED(hr)) return Fail(std::string("cannot create ") + kVideoControlProgId + " through the registry");
  hr = com::ComObject<com::ControlSite>::Create(nullptr, &session_.site, session_.window.m_hWnd,
                                                RECT{0, 0, kViewWidth, kViewHeight});
  if (SUCCEEDED(hr)) hr = com::ActivateControl(session_.control.get(), session_.site.get());
  if (FAILED(hr)) return Fail("cannot activate the video control in the host window");
  std::string missing;
  session_.automation = VideoControl::Bind(session_.control.As<IDispatch>().get(), &missing);
  if (!session_.automation) return Fail("the video control has no automation method " + missing);
  PlayObserver* observer = hooks_.observer;
  auto handler = [observer](DISPID id, DISPPARAMS* params) {
    const ControlEvent event{id, EventArguments(params)};
    PrintEvent(event);
    if (observer) observer->OnControlEvent(event);
    return S_OK;
  };
  hr = com::ComObject<com::EventSink>::Create(nullptr, &session_.sink, kVideoControlEventsIid, handler);
  if (SUCCEEDED(hr))
    hr = com::ConnectEvents(session_.control.get(), kVideoControlEventsIid, session_.sink.get(), &session_.sink_cookie);
  if (FAILED(hr)) return Fail("cannot connect to the video control's events");
  return 0;
}

int PlayRun::LayOutTiles() {
  const VideoControl& control = *session_.automation;
  if (options_.split_mode > kDefaultMaxSplitMode && !control.SetMaxSplitMode(options_.split_mode).Ok())
    return Fail("the video control refused a largest layout of " + std::to_string(options_.split_mode) + " tiles");
  if (control.SetSplitMode(0, options_.split_mode).result != 1)
    return Fail("the video control refused a layout of " + std::to_string(options_.split_mode) + " tiles");
  for (size_t i = 0; i < inputs_.streams.size(); ++i) {
    const LONG slot = static_cast<LONG>(i);
    if (!control.SetSplitChannel(slot, slot, slot, true).Ok())
      return Fail("the video control refused to map stream " + std::to_string(i + 1) + " to a tile");
  }
  // Without pacing the feeder outruns the decoders: the control then refuses pictures while
  // a slot is full, and the feeder offers them again, instead of dropping the slot.
  if (!options_.realtime && !control.SetStreamBufferMode(0).Ok()) return Fail("the video control refused buffer mode 0");
  return 0;
}

int PlayRun::StartBackup() {
  if (options_.backup_folder.empty()) return 0;
  std::error_code ec;
  const std::string folder = std::filesystem::absolute(options_.backup_folder, ec).string();
  std::string error;
  std::optional<std::vector<ChannelFiles>> files = PlanBackupFiles(folder, inputs_.camera_names, &error);
  if (!files) return Fail(error);
  backup_files_ = std::move(*files);
  NoteCutBackupNames();
  std::filesystem::create_directories(options_.backup_folder, ec);
  if (ec) return Fail("cannot create the backup folder " + options_.backup_folder + ": " + ec.message());
  std::array<std::string, kBackupCameraNames> cameras;
  for (size_t i = 0; i < inputs_.camera_names.size(); ++i) cameras[i] = inputs_.camera_names[i];
  int64_t length_ms = 0;
  for (size_t i = 0; i < inputs_.streams.size(); ++i)
    length_ms = std::max(length_ms, PictureOffsetMs(inputs_.streams[i].pictures, inputs_.rates[i]));
  const int32_t end = base_seconds_ + static_cast<int32_t>(length_ms / 1000 + 1);
  if (!session_.automation->StartBackup(base_seconds_, end, folder, cameras).Ok())
    return Fail("the video control refused to start a backup into " + folder);
  session_.backup_running = true;
  return 0;
}

void PlayRun::StartFeeder() {
  FeederSettings settings;
  settings.realtime = options_.realtime;
  settings.backup = session_.backup_running;
  settings.base_seconds = base_seconds_;
  settings.largest_picture = kControlLargestEntry;
  session_.feed_sink = std::make_unique<ControlFeedSink>(*session_.automation, hooks_.observer, base_seconds_);
  std::vector<std::unique_ptr<PictureSource>> streams;
  for (const StreamProbe& probe : inputs_.streams) {
    auto source = std::make_unique<StreamFileSource>(probe);
    stream_sources_.push_back(source.get());
    streams.push_back(std::move(source));
  }
  std::unique_ptr<AudioFileSource> audio;
  if (inputs_.audio) {
    audio = std::make_unique<AudioFileSource>(inputs_.audio);
    audio_source_ = audio.get();
  }
  session_.feeder =
      std::make_unique<StreamFeeder>(std::make_unique<MergedFeed>(std::move(streams), inputs_.rates, std::move(audio)),
                                     session_.feed_sink.get(), settings);
  NoteOutputsDue(options_.snapshot_path, session_.backup_running ? options_.backup_folder : "");
  started_ = Clock::now();
  session_.feeder->Start();
}

// Two reports of 0 in a row (a second apart) after the feeding: a decoder that is merely
// slow for a moment does not end the play early.
bool PlayRun::AllShown() {
  if (!session_.feeder->Finished()) return false;
  const Clock::time_point now = Clock::now();
  if (!feeding_done_) feeding_done_ = now;
  if (now - *feeding_done_ < kQuietAfterFeeding || session_.automation->GetIps().result != 0) {
    quiet_since_.reset();
    return false;
  }
  if (!quiet_since_) quiet_since_ = now;
  return now - *quiet_since_ >= kReportInterval;
}

void PlayRun::OnTick() {
  if (!session_.feeder) return;  // not playing yet
  // Once everything is shown the figure stays 0: it is no longer printed, so that the lines
  // of clicks stay readable.
  if (!all_shown_) {
    // Read every tick: each figure stands for a second, so none is missed.
    const LONG ips = session_.automation->GetIps().result;
    if (ips > 0) saw_pictures_ = true;
    if (const std::optional<int32_t> line = figure_lines_.OnTick(ips)) {
      std::printf("images per second: %ld\n", static_cast<long>(*line));
      std::fflush(stdout);
    }
  }
  if (options_.seconds && Clock::now() - started_ >= std::chrono::duration<double>(*options_.seconds))
    PostQuitMessage(0);
  // A display lost before the window first showed: no close request came for it.
  if (session_.on_screen && gfx::ScreenOutputLost()) PostQuitMessage(0);
  if (!all_shown_ && AllShown()) {
    all_shown_ = true;
    PrintFeedCounts();
    if (hooks_.observer) hooks_.observer->OnAllShown(*session_.automation);
    FinishWork();
    if (!session_.on_screen && !options_.seconds) PostQuitMessage(0);
  }
}

// What the feeder sent, printed once: when everything is shown, or when the play ends before.
void PlayRun::PrintFeedCounts() {
  if (counts_printed_ || !session_.feeder) return;
  counts_printed_ = true;
  const FeedCounts counts = session_.feeder->Counts();
  std::printf("fed %zu picture%s (%zu refused) and %zu audio chunk%s\n", counts.pictures,
              counts.pictures == 1 ? "" : "s", counts.refused, counts.audio_chunks,
              counts.audio_chunks == 1 ? "" : "s");
  std::fflush(stdout);
  NoteFeedReported();
}

// Stops the feed, asks for the snapshot (the control writes it when its window handles the
// request, before the loop ends) and completes the backup's files.
void PlayRun::FinishWork() {
  if (finished_) return;
  finished_ = true;
  session_.feeder->Stop();
  if (!options_.snapshot_path.empty()) {
    std::error_code ec;
    const std::string path = std::filesystem::absolute(options_.snapshot_path, ec).string();
    snapshot_before_ = StampOf(path);
    snapshot_requested_ = session_.automation->Capture(path, base_seconds_).Ok();
  }
  if (session_.backup_running) {
    backup_held_ = HeldOpenByThisProcess(BackupPaths());
    session_.automation->StopBackup();
    session_.backup_running = false;
    NoteBackupDone();
  }
}

int PlayRun::Report() {
  int rc = ReportSnapshot();
  rc |= ReportBackup();
  rc |= ReportStreamsNotShown();
  rc |= ReportInputsCutShort();
  return rc;
}

// The snapshot counts as written when this run wrote it (the file at the path changed) and
// whole (as long as its header says).
int PlayRun::ReportSnapshot() {
  if (options_.snapshot_path.empty()) return 0;
  const char* shown = options_.snapshot_path.c_str();
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(options_.snapshot_path, ec);
  const FileStamp after = StampOf(path);
  if (!snapshot_requested_ || !std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "vxhost: no snapshot was written to %s: %s\n", shown, WhyFileNotWritten(path).c_str());
    return 1;
  }
  if (after == snapshot_before_) {
    const std::string why = WhyFileNotOpened(path);
    std::fprintf(stderr, "vxhost: no snapshot was written to %s: %s\n", shown,
                 why.empty() ? "the control wrote nothing" : why.c_str());
    return 1;
  }
  const std::optional<uintmax_t> declared = BmpDeclaredLength(path);
  if (declared == after.size) {
    std::printf("snapshot: %s\n", shown);
    return 0;
  }
  const std::string written = declared ? std::to_string(after.size) + " of " + std::to_string(*declared) + " bytes"
                                       : std::to_string(after.size) + " bytes";
  const std::string why = WhyFileStoppedGrowing(path);
  std::fprintf(stderr, "vxhost: the video control could not write all of the snapshot %s (%s)%s\n", shown,
               written.c_str(), why.empty() ? "" : (": " + why).c_str());
  return 1;
}

std::vector<std::filesystem::path> PlayRun::BackupPaths() const {
  std::vector<std::filesystem::path> paths;
  for (const ChannelFiles& files : backup_files_) {
    paths.push_back(files.avi);
    paths.push_back(files.sami);
  }
  return paths;
}

void PlayRun::NoteCutBackupNames() const {
  // The control keeps a file's path up to and with the dot before its extension within its limit.
  constexpr size_t kMaxPathWithoutExtension = kBackupPathUnitsMax - 1;
  for (size_t i = 0; i < backup_files_.size(); ++i) {
    const ChannelFiles& files = backup_files_[i];
    if (!files.name_cut) continue;
    const std::string why = files.name_left_out
                                ? "the backup folder's path leaves no room for its camera name"
                                : "its camera name is cut to keep the path without its extension (.avi, .smi) "
                                  "within " +
                                      std::to_string(kMaxPathWithoutExtension) + " characters";
    std::fprintf(stderr, "vxhost: %s is backed up as %s and %s: %s\n", inputs_.paths[i].c_str(),
                 files.avi.filename().c_str(), files.sami.filename().c_str(), why.c_str());
  }
}

// The control stops taking frames at its first file that fails to open. Noted when it says so:
// a folder that takes no files, else the files of the backup that this run does not hold and
// that cannot be opened, with the reason.
void PlayRun::NoteWhyBackupFilesNotOpened() {
  std::error_code ec;
  backup_folder_refuses_ = WhyFolderRefusesFiles(std::filesystem::absolute(options_.backup_folder, ec));
  const std::vector<std::filesystem::path> held = HeldOpenByThisProcess(BackupPaths());
  for (const std::filesystem::path& file : BackupPaths()) {
    if (std::ranges::find(held, file) != held.end() || std::ranges::find(backup_held_, file) != backup_held_.end())
      continue;
    if (!backup_folder_refuses_.empty()) {
      backup_files_left_out_.push_back(file.filename().string());
      continue;
    }
    const std::string why = WhyFileNotOpened(file);
    if (!why.empty()) backup_files_not_opened_.emplace_back(file, why);  // else a file the control never came to
  }
}

// Names the files, or the folder, the control could not open, as noted when it said so.
int PlayRun::ReportBackupOpenFailures() const {
  if (backup_open_failures_ == 0) return 0;
  for (const auto& [file, why] : backup_files_not_opened_)
    std::fprintf(stderr, "vxhost: the video control could not open its backup file %s: %s\n", file.c_str(),
                 why.c_str());
  if (backup_files_not_opened_.empty())
    std::fprintf(stderr, "vxhost: the video control could not open its backup files in %s%s%s\n",
                 options_.backup_folder.c_str(),
                 backup_folder_refuses_.empty() ? "" : (": " + backup_folder_refuses_).c_str(),
                 backup_files_left_out_.empty() ? "" : ("; not written: " + NameList(backup_files_left_out_)).c_str());
  return 1;
}

// What the backup dropped: the frames it refused, by the cause its answers show, and the
// pictures it took that are missing from its files (counted in each AVI file this run held).
void PlayRun::PrintBackupDropped() const {
  if (!session_.feed_sink) return;
  const BackupAnswers& answers = session_.feed_sink->Answers();
  PicturesNotWritten refused_writes{0, NotWrittenCause::kWriteFailed};
  PicturesNotWritten after_open_failure{0, NotWrittenCause::kOpenFailed};
  PicturesNotWritten left_out{0, NotWrittenCause::kUnknown};
  for (size_t ch = 0; ch < answers.Channels().size() && ch < backup_files_.size(); ++ch) {
    const std::filesystem::path& avi = backup_files_[ch].avi;
    const bool held = std::ranges::find(backup_held_, avi) != backup_held_.end();
    const size_t taken = answers.Channels()[ch].taken;
    const size_t kept = held ? PicturesInAvi(avi) : 0;  // a file the control removed held none
    if (kept >= taken) continue;
    PicturesNotWritten& cause = held && backup_write_failures_ > 0 ? refused_writes
                                : backup_open_failures_ > 0        ? after_open_failure
                                                                   : left_out;
    cause.count += taken - kept;
  }
  // The causes of the refusals, by the backup's own counts (it has stopped by now).
  std::optional<std::vector<BackupLossCounts>> losses;
  if (session_.automation) losses.emplace();
  for (size_t ch = 0; ch < answers.Channels().size() && losses; ++ch) {
    std::optional<BackupLossCounts> counts = session_.automation->BackupLosses(static_cast<LONG>(ch));
    if (counts) losses->push_back(*counts);
    else losses.reset();
  }
  std::printf("%s\n", BackupDroppedLine(answers, losses, {refused_writes, after_open_failure, left_out}).c_str());
}

// Lists the files the control opened for this run, and names those it could not complete.
int PlayRun::ReportBackup() {
  if (options_.backup_folder.empty()) return 0;
  int rc = ReportBackupOpenFailures();
  std::vector<std::string> listed;
  bool incomplete_named = false;
  for (const std::filesystem::path& file : backup_held_) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) continue;  // removed by the control: no picture reached it
    const bool complete = file.extension() == ".avi" ? IsCompleteAvi(file) : IsCompleteSami(file);
    if (!complete) {
      const std::string why = WhyFileStoppedGrowing(file);
      std::fprintf(stderr, "vxhost: the video control could not write all of its backup file %s%s\n", file.c_str(),
                   why.empty() ? "" : (": " + why).c_str());
      incomplete_named = true;
      rc = 1;
    }
    listed.push_back(file.filename().string() + (complete ? "" : " (incomplete)"));
  }
  if (backup_write_failures_ > 0 && !incomplete_named) {
    std::fprintf(stderr, "vxhost: the video control could not write %d parts of its backup files in %s\n",
                 backup_write_failures_, options_.backup_folder.c_str());
    rc = 1;
  }
  PrintBackupDropped();
  std::printf("backup: %s%s\n", options_.backup_folder.c_str(), listed.empty() ? " (no file written)" : "");
  for (const std::string& file : listed) std::printf("  %s\n", file.c_str());
  return rc;
}

// A stream shows pictures once the control has taken a key picture its decoders accept. A
// stream is named as showing none when it has no such key picture (it was named before the
// play), when the control refused every one offered, or when no picture at all was counted in
// a play that ran to its end. Pictures refused as too large are counted per stream.
int PlayRun::ReportStreamsNotShown() {
  const bool none_counted = all_shown_ && !saw_pictures_;
  std::vector<SlotCounts> outcomes = session_.feeder ? session_.feeder->PerSlot() : std::vector<SlotCounts>{};
  outcomes.resize(inputs_.paths.size());
  int rc = 0;
  for (size_t i = 0; i < inputs_.paths.size(); ++i) {
    const SlotCounts& outcome = outcomes[i];
    if (outcome.too_large > 0)
      std::fprintf(stderr, "vxhost: %s: the video control refused %zu picture%s larger than %zu KB\n",
                   inputs_.paths[i].c_str(), outcome.too_large, outcome.too_large == 1 ? "" : "s",
                   kControlLargestEntry / 1024);
    const bool all_keys_refused = outcome.keys_offered > 0 && outcome.keys_taken == 0;
    if (inputs_.shown[i] && !all_keys_refused && !none_counted) continue;
    std::fprintf(stderr, "vxhost: %s showed no picture\n", inputs_.paths[i].c_str());
    rc = 1;
  }
  return rc;
}

// An input that became shorter or unreadable during the play ended its feed there.
int PlayRun::ReportInputsCutShort() const {
  int rc = 0;
  std::vector<SlotCounts> fed = session_.feeder ? session_.feeder->PerSlot() : std::vector<SlotCounts>{};
  fed.resize(stream_sources_.size());
  for (size_t i = 0; i < stream_sources_.size(); ++i) {
    if (stream_sources_[i]->Failure().empty()) continue;
    std::fprintf(stderr, "vxhost: cannot read %s to its end: %s; %zu of its %zu pictures were fed\n",
                 inputs_.paths[i].c_str(), stream_sources_[i]->Failure().c_str(), fed[i].taken + fed[i].refused,
                 inputs_.streams[i].pictures);
    rc = 1;
  }
  if (audio_source_ && !audio_source_->Failure().empty()) {
    std::fprintf(stderr, "vxhost: cannot read %s to its end: %s\n", options_.audio_path.c_str(),
                 audio_source_->Failure().c_str());
    rc = 1;
  }
  return rc;
}

}  // namespace

int RunPlay(const PlayOptions& options, const std::string& library, PlayHooks hooks) {
  if (const std::string refused = WhyOutputsRefused(options); !refused.empty()) return Fail(refused);
  std::string error;
  std::optional<PlayInputs> inputs = LoadInputs(options, &error);
  if (!inputs) return Fail(error);
  return RunPlayWith(options, std::move(*inputs), hooks, library);
}

}  // namespace vxhost
