// The encoder's arguments for each kind of movie, the passes over the frames, the progress bar.
#include "render/outputs/movie.h"

#include <fcntl.h>
#include <sched.h>  // sched_getaffinity
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "render/guard/failure.h"
#include "render/guard/guard.h"
#include "render/modes/capture.h"
#include "render/outputs/encoder.h"
#include "render/outputs/movie_check.h"
#include "render/outputs/yuv_frames.h"

constexpr int frameLimitMs = 60000;    // to draw one frame and hand it to the encoder
constexpr int finishLimitMs = 300000;  // for the encoder to finish the file after the last frame
constexpr int progressWidth = 30;      // characters of the progress bar
constexpr char outputDescriptor[] = "file:/proc/self/fd/3";  // the output, as handed to ffmpeg
constexpr char paletteDescriptor[] = "pipe:4";
constexpr int mostConversionThreads = 4;  // beyond that, bands gain less than they cost
// Frames ffmpeg's reader may hold ahead of the encoder. Given for its one input, ffmpeg reads the
// pipe on a thread of its own instead of between the frames it hands the encoder; with two
// inputs (a GIF's frames and palette) it does so anyway, with this queue.
constexpr char readerQueueFrames[] = "8";

// ---- Arguments ------------------------------------------------------------------------------

// An MP4's frames come converted to yuv420p (yuv_frames.h); a GIF's palette is made of the
// drawn colours themselves.
static const char* framesFormat(const RenderJob& job) {
    return job.kind == OutputKind::mp4 ? "yuv420p" : "bgra";  // PixelOrder::bgra
}

static std::vector<std::string> rawFramesIn(const RenderJob& job) {
    return {"-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            "-f",
            "rawvideo",
            "-pixel_format",
            framesFormat(job),
            "-video_size",
            std::to_string(job.width) + "x" + std::to_string(job.height),
            "-framerate",
            std::to_string(job.fps),
            "-thread_queue_size",
            readerQueueFrames,
            "-i",
            "pipe:0"};
}

// What the frames are, said in the file (H.264's own colour description and the MP4's): the
// conversion's BT.601 matrix and limited range, and the drawn colours' own sRGB primaries and
// transfer, which the conversion leaves as they are. Untagged, players guess the matrix from the
// size (BT.709 from 720 lines up), and a large movie's colours would shift.
constexpr const char* yuvTags[] = {"-colorspace", "smpte170m",    "-color_primaries", "bt709",
                                   "-color_trc",  "iec61966-2-1", "-color_range",     "tv"};

// yuv420p is what players and slide software expect of H.264. A fixed thread count keeps the
// file the same on every machine and the encoder's memory bounded (four threads take about a
// third less than one per core on a large machine, and are no slower).
static std::vector<std::string> mp4Arguments(const RenderJob& job) {
    std::vector<std::string> args = rawFramesIn(job);
    args.insert(args.end(),
                {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18", "-threads", "4"});
    args.insert(args.end(), std::begin(yuvTags), std::end(yuvTags));
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", "-y", outputDescriptor});
    return args;
}

static std::vector<std::string> paletteArguments(const RenderJob& job) {
    std::vector<std::string> args = rawFramesIn(job);
    args.insert(args.end(), {"-vf", "palettegen", "-f", "image2pipe", "-c:v", "png", "pipe:1"});
    return args;
}

// Only the rectangle that changed from one frame to the next is mapped anew: the same file as
// mapping every pixel of every frame, in a sixth of the time (the marker and the arrow are all
// that move).
static std::vector<std::string> gifArguments(const RenderJob& job) {
    std::vector<std::string> args = rawFramesIn(job);
    args.insert(args.end(), {"-f", "png_pipe", "-i", paletteDescriptor, "-lavfi",
                             "[0:v][1:v]paletteuse=diff_mode=rectangle", "-loop", "0", "-f", "gif",
                             "-y", outputDescriptor});
    return args;
}

// ---- Passes ---------------------------------------------------------------------------------

static void showProgress(int done, int total, const char* pass) {
    if (!messagesToTerminal()) return;
    const int filled = progressWidth * done / total;
    printMessage("\r" + std::string(programName) + ": [" + std::string(filled, '#') +
                 std::string(progressWidth - filled, '-') + "] " + std::to_string(done) + "/" +
                 std::to_string(total) + " frames" + pass + (done == total ? "\n" : ""));
    setProgressLineOpen(done < total);
}

// A frame on its way from the drawing thread to the writing one.
struct Handoff {
    std::mutex lock;
    std::condition_variable changed;
    const unsigned char* frame = nullptr;  // drawn, not yet written
    FrameParts parts;                      // what of it was read
    bool last = false;                     // no frame is to come
};

// The threads that convert a frame: one for each processor the render may run on, up to a few.
static int conversionThreads() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    return std::clamp(CPU_COUNT(&allowed), 1, mostConversionThreads);
}

// A drawn frame in the form the encoder takes: top side up, as ffmpeg takes raw frames, and for
// an MP4 converted to yuv420p. Only the part that changed is taken in; the rest is kept from the
// frame before.
class EncoderFrame {
   public:
    explicit EncoderFrame(const RenderJob& job) : width(job.width), height(job.height) {
        if (job.kind == OutputKind::mp4) {
            yuv = std::make_unique<YuvFrame>(job.width, job.height, conversionThreads());
        } else {
            topDown.resize(stride() * job.height);
        }
    }

    void take(const unsigned char* bottomUp, const FrameParts& parts) {
        if (yuv) return yuv->convert(bottomUp, parts);
        const std::size_t row = stride();
        const std::size_t pixel = bytesPerPixel(PixelOrder::bgra);
        const PixelBox& box = parts.changed;  // the whole frame when it is taken whole
        for (int y = box.y; y < box.y + box.height; ++y) {
            std::memcpy(&topDown[y * row + box.x * pixel],
                        bottomUp + (height - 1 - y) * row + box.x * pixel, box.width * pixel);
        }
    }

    const unsigned char* data() const { return yuv ? yuv->data() : topDown.data(); }
    std::size_t size() const { return yuv ? yuv->size() : topDown.size(); }

   private:
    std::size_t stride() const {
        return bytesPerPixel(PixelOrder::bgra) * static_cast<std::size_t>(width);
    }

    int width;
    int height;
    std::unique_ptr<YuvFrame> yuv;
    std::vector<unsigned char> topDown;
};

// A converted frame on its way from the writing thread to the sending one.
struct Outbox {
    std::mutex lock;
    std::condition_variable changed;
    const EncoderFrame* frame = nullptr;    // converted, not yet taken to be sent
    const EncoderFrame* sending = nullptr;  // being sent
    bool last = false;                      // no frame is to come
};

// The sending thread: each converted frame into the encoder, while the next one is converted.
static void sendOut(Encoder& encoder, Outbox& outbox, int total, const char* pass) {
    for (int written = 0;;) {
        const EncoderFrame* frame;
        {
            std::unique_lock<std::mutex> hold(outbox.lock);
            outbox.changed.wait(hold, [&] { return outbox.frame != nullptr || outbox.last; });
            if (outbox.frame == nullptr) return;
            frame = outbox.sending = outbox.frame;
            outbox.frame = nullptr;
        }
        outbox.changed.notify_all();
        sendFrames(encoder, frame->data(), frame->size());
        {
            std::lock_guard<std::mutex> hold(outbox.lock);
            outbox.sending = nullptr;
        }
        outbox.changed.notify_all();
        showProgress(++written, total, pass);
    }
}

static std::thread startThread(const char* what, std::function<void()> run) {
    try {
        return std::thread(std::move(run));
    } catch (const std::system_error& error) {
        failThreadStart(what, error.code().value());
    }
}

// The writing thread: each frame converted into the form the encoder takes, while the next one
// is drawn and the one before is sent. Each frame is patched into the one kept from before, so it
// waits until that one is sent.
static void writeFrames(Encoder& encoder, const RenderJob& job, Handoff& handoff,
                        const char* pass) {
    Outbox outbox;
    std::thread sender = startThread("a thread to write frames to ffmpeg", [&] {
        sendOut(encoder, outbox, job.last - job.first + 1, pass);
    });
    EncoderFrame out(job);  // with its conversion's threads; the sender only sends what it is given
    for (;;) {
        const unsigned char* bottomUp;
        FrameParts parts;
        {
            std::unique_lock<std::mutex> hold(handoff.lock);
            handoff.changed.wait(hold, [&] { return handoff.frame != nullptr || handoff.last; });
            if (handoff.frame == nullptr) break;
            bottomUp = handoff.frame;
            parts = handoff.parts;
        }
        {
            std::unique_lock<std::mutex> hold(outbox.lock);
            outbox.changed.wait(hold,
                                [&] { return outbox.frame == nullptr && outbox.sending != &out; });
        }
        out.take(bottomUp, parts);
        {
            std::lock_guard<std::mutex> hold(handoff.lock);
            handoff.frame =
                nullptr;  // its pixels are converted: the buffer may be drawn into again
        }
        handoff.changed.notify_all();
        {
            std::lock_guard<std::mutex> hold(outbox.lock);
            outbox.frame = &out;
        }
        outbox.changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(outbox.lock);
        outbox.last = true;
    }
    outbox.changed.notify_all();
    sender.join();
}

static void setFrameActivity(int frame) {
    setActivity("drawing and encoding frame " + std::to_string(frame) + " of the movie");
}

// Every frame of the range into the encoder, drawing one while the one before is written.
static void encodeFrames(Encoder& encoder, const RenderJob& job, Capture& capture,
                         const DrawFrame& drawFrame, const char* pass) {
    Handoff handoff;
    // The frames keep what did not change. View 4 turns with the marker, so its frames are drawn
    // whole, and read where the scene is or was.
    if (job.view == 4) {
        capture.setBoundedReads(true);
    } else {
        capture.setPartialReads(true);
    }
    setFrameActivity(job.first);  // the writer's first allocations come with the first frame
    std::thread writer = startThread("a thread to convert frames for ffmpeg",
                                     [&] { writeFrames(encoder, job, handoff, pass); });
    for (int f = job.first; f <= job.last; ++f) {
        setDeadline(frameLimitMs, "frame " + std::to_string(f) + " was not drawn and encoded");
        setFrameActivity(f);
        const unsigned char* frame = drawFrame(f);
        std::unique_lock<std::mutex> hold(handoff.lock);
        handoff.changed.wait(hold, [&] { return handoff.frame == nullptr; });
        handoff.frame = frame;
        handoff.parts = capture.capturedParts();
        handoff.changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(handoff.lock);
        handoff.last = true;
    }
    handoff.changed.notify_all();
    setDeadline(finishLimitMs, "ffmpeg did not finish");
    writer.join();
    capture.setPartialReads(false);
    capture.setBoundedReads(false);
    finishEncoder(encoder);
    clearDeadline();
}

// The palette image, handed to the second pass on a pipe that already holds all of it.
static int palettePipe(const std::string& palette) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    const ssize_t n = write(fds[1], palette.data(), palette.size());
    close(fds[1]);
    if (n != static_cast<ssize_t>(palette.size())) fail("the GIF's palette does not fit a pipe");
    fcntl(fds[0], F_SETFL, 0);  // ffmpeg reads it as any blocking pipe
    return fds[0];
}

static Encoder encoder;  // the pass under way

void startMovie(const Output& output, const RenderJob& job, const std::string& ffmpeg) {
    encoder.context = "cannot write '" + output.givenPath + "'";
    if (job.kind == OutputKind::mp4) {
        startEncoder(encoder, ffmpeg, mp4Arguments(job), {output.fd}, false);
    } else {
        startEncoder(encoder, ffmpeg, paletteArguments(job), {}, true);
    }
}

void writeMovie(Output& output, const RenderJob& job, const std::string& ffmpeg, Capture& capture,
                const DrawFrame& drawFrame) {
    if (job.kind == OutputKind::mp4) {
        encodeFrames(encoder, job, capture, drawFrame, "");
    } else {
        encodeFrames(encoder, job, capture, drawFrame, " (palette)");
        if (encoder.output.empty()) fail(encoder.context + ": ffmpeg made no palette");
        const int palette = palettePipe(encoder.output);
        startEncoder(encoder, ffmpeg, gifArguments(job), {output.fd, palette}, false);
        close(palette);
        encodeFrames(encoder, job, capture, drawFrame, "");
    }
    const std::string problem =
        checkMovie(output.fd, job.kind, job.width, job.height, job.last - job.first + 1);
    if (!problem.empty()) fail(encoder.context + ": ffmpeg wrote a broken movie: " + problem);
}
