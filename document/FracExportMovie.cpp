/*
 * Exports a frame sequence as an AVI movie through FFmpeg, whose functions are looked up at run
 * time and called through one table. Execute pulls lines from FProvider into a bottom-up 24-bit
 * bitmap, then either writes that bitmap as a raw packet or converts, encodes and drains it into
 * packets. The muxer's output comes back through TMovieOutput into the file stream. The order is
 * fixed: stream setup, header, packets, encoder flush, trailer, then Commit. VideoCompressors
 * supplies the compressor codes that Execute later resolves with EncoderOfCode.
 */
#include "document/FracExportMovie.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version_major.h>
#include <libavformat/avformat.h>
#include <libavformat/version_major.h>
#include <libavutil/dict.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
#include <libswscale/version_major.h>
}

#include "foundation/GenClasses.h"
#include "platform/Stream.h"

namespace zv {

namespace {

// FFmpeg is opened on the first movie export rather than linked: its libraries bring some 120 more
// shared objects, and loading them (and, under AddressSanitizer, scanning them for leaks at exit)
// cost every start of every program that links the document library more than most of their work.
// The functions of each library, by the soname of the version compiled against.
#define ZV_AVUTIL_FUNCTIONS(F) \
  F(av_dict_count) F(av_dict_free) F(av_dict_get) F(av_dict_parse_string) F(av_dict_set) F(av_frame_alloc) \
  F(av_frame_free) F(av_frame_get_buffer) F(av_frame_make_writable) F(av_free) F(av_freep) \
  F(av_log_set_level) F(av_malloc) F(av_opt_set_int) F(av_reduce)
// A name must stand in the list of the library that exports it, because each list is looked up in
// one handle. The lists drive both the table's fields and their loading, so adding a function here
// is enough to make it callable.
#define ZV_AVCODEC_FUNCTIONS(F) \
  F(av_new_packet) F(av_packet_alloc) F(av_packet_free) F(av_packet_make_writable) F(av_packet_rescale_ts) \
  F(avcodec_alloc_context3) F(avcodec_find_best_pix_fmt_of_list) F(avcodec_find_encoder_by_name) \
  F(avcodec_free_context) F(avcodec_open2) F(avcodec_parameters_from_context) F(avcodec_receive_packet) \
  F(avcodec_send_frame)
#define ZV_AVFORMAT_FUNCTIONS(F) \
  F(av_codec_get_tag) F(av_guess_format) F(av_interleaved_write_frame) F(av_write_frame) F(av_write_trailer) \
  F(avformat_alloc_output_context2) F(avformat_free_context) F(avformat_new_stream) F(avformat_query_codec) \
  F(avformat_write_header) F(avio_alloc_context) F(avio_context_free) F(avio_flush)
#define ZV_SWSCALE_FUNCTIONS(F) \
  F(sws_freeContext) F(sws_getContext) F(sws_scale)
// The field takes the exact pointer type from the FFmpeg header, so calls through the table are
// type-checked like direct ones.
#define ZV_FFMPEG_FIELD(name) decltype(&::name) name;

// One pointer per listed function, under the function's own name. The code below calls FFmpeg's
// library functions through this table, since a direct call would need the library at link time.
struct TFfmpeg {
  ZV_AVUTIL_FUNCTIONS(ZV_FFMPEG_FIELD)
  ZV_AVCODEC_FUNCTIONS(ZV_FFMPEG_FIELD)
  ZV_AVFORMAT_FUNCTIONS(ZV_FFMPEG_FIELD)
  ZV_SWSCALE_FUNCTIONS(ZV_FFMPEG_FIELD)
};

// The library stays loaded for the life of the process, as a linked one would.
void* OpenFfmpegLibrary(const char* soname) {
  // RTLD_NOW makes unresolved symbols fail here, where they become an export error, instead of at
  // some later call. RTLD_LOCAL keeps the library's names out of the global scope.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw EExportError(std::string("Cannot load ") + soname + ": " + ::dlerror());
  return handle;
}

// Turns a missing symbol into an export error that names library and function, so the table never
// holds a null pointer once it is built.
void* FfmpegSymbol(void* handle, const char* soname, const char* name) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) throw EExportError(std::string("Cannot load ") + soname + ": " + name + " is missing");
  return symbol;
}

// Builds the table on first use and returns the same one afterwards; initialisation of a local
// static is also guarded against concurrent first calls.
const TFfmpeg& Ffmpeg() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static const TFfmpeg library = [] {
    TFfmpeg f{};
    const char* soname = nullptr;
    void* handle = nullptr;
    // Sets both soname and handle, which the load macro reads, so each open must come directly
    // before the list of its own library.
    auto open = [&](const char* name) { handle = OpenFfmpegLibrary(soname = name); };
#define ZV_FFMPEG_LOAD(name) f.name = reinterpret_cast<decltype(f.name)>(FfmpegSymbol(handle, soname, #name));
    // The major version comes from the headers compiled against. A library with another major
    // version could lay out the structures used below differently.
    open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
    ZV_AVUTIL_FUNCTIONS(ZV_FFMPEG_LOAD)
    open("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
    ZV_AVCODEC_FUNCTIONS(ZV_FFMPEG_LOAD)
    open("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
    ZV_AVFORMAT_FUNCTIONS(ZV_FFMPEG_LOAD)
    open("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
    ZV_SWSCALE_FUNCTIONS(ZV_FFMPEG_LOAD)
#undef ZV_FFMPEG_LOAD
    return f;
  }();
  return library;
}

// The encoders offered, in list order, when present and stored by the AVI muxer.
struct TEncoderChoice {
  const char* Encoder;
  AVCodecID Id;
};
const TEncoderChoice EncoderChoices[] = {
    {"mjpeg", AV_CODEC_ID_MJPEG},     {"ffv1", AV_CODEC_ID_FFV1},       {"mpeg4", AV_CODEC_ID_MPEG4},
    {"libx264", AV_CODEC_ID_H264},    {"huffyuv", AV_CODEC_ID_HUFFYUV}, {"utvideo", AV_CODEC_ID_UTVIDEO},
};

// Returns the library's own static description of the AVI muxer, or null if the build has none;
// callers must not free it. The log level is set once, ahead of the lookup.
const AVOutputFormat* AviFormat() {
  // The libraries report to standard error; only their errors are worth showing there.
  static const bool quiet = [] {
    Ffmpeg().av_log_set_level(AV_LOG_ERROR);
    return true;
  }();
  (void)quiet;
  return Ffmpeg().av_guess_format("avi", nullptr, nullptr);
}

// The encoder's input format: the closest to the bitmap's, but 4:2:0 for H.264 where the sides
// allow it, since few players decode its 4:4:4 profiles.
AVPixelFormat EncoderPixelFormat(const AVCodec& codec, int32_t width, int32_t height) {
  // An encoder that lists no formats gets 4:2:0 as a default.
  if (!codec.pix_fmts) return AV_PIX_FMT_YUV420P;
  // 4:2:0 stores one colour sample for each 2 by 2 block, hence the test for even sides: 640 by
  // 480 takes this path, 641 by 480 falls through to the closest match.
  if (codec.id == AV_CODEC_ID_H264 && width % 2 == 0 && height % 2 == 0)
    for (const AVPixelFormat* format = codec.pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
      if (*format == AV_PIX_FMT_YUV420P) return *format;
  return Ffmpeg().avcodec_find_best_pix_fmt_of_list(codec.pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
}

// Maps a stored compressor code back to an encoder by recomputing the tag of each choice, the same
// way VideoCompressors derived it. The first present encoder with that tag wins; null means that
// none matches.
const AVCodec* EncoderOfCode(int32_t code) {
  const AVOutputFormat* avi = AviFormat();
  for (const TEncoderChoice& choice : EncoderChoices) {
    const AVCodec* codec = Ffmpeg().avcodec_find_encoder_by_name(choice.Encoder);
    if (codec && avi && static_cast<int32_t>(Ffmpeg().av_codec_get_tag(avi->codec_tag, choice.Id)) == code)
      return codec;
  }
  return nullptr;
}

// ---- owners of the library's objects

struct TFormatDeleter {
  void operator()(AVFormatContext* context) const { Ffmpeg().avformat_free_context(context); }
};
// Frees the buffer through the context and not through the pointer first allocated, because the
// library may have replaced the buffer meanwhile. The buffer goes first, as avio_context_free
// releases only the context.
struct TIODeleter {
  void operator()(AVIOContext* io) const {
    Ffmpeg().av_freep(&io->buffer);
    Ffmpeg().avio_context_free(&io);
  }
};
struct TCodecDeleter {
  void operator()(AVCodecContext* context) const { Ffmpeg().avcodec_free_context(&context); }
};
struct TFrameDeleter {
  void operator()(AVFrame* frame) const { Ffmpeg().av_frame_free(&frame); }
};
struct TPacketDeleter {
  void operator()(AVPacket* packet) const { Ffmpeg().av_packet_free(&packet); }
};
struct TScaleDeleter {
  void operator()(SwsContext* context) const { Ffmpeg().sws_freeContext(context); }
};
struct TDictionaryDeleter {
  void operator()(AVDictionary* dictionary) const { Ffmpeg().av_dict_free(&dictionary); }
};

// The muxer writes through this into the temporary file; a failure is kept and raised by the
// writer once the library call returns, since nothing may be thrown through the library.
struct TMovieOutput {
  TSafeFileStream& File;
  // Set by either callback and then only tested for presence: the user sees the general write
  // error, not this exception's own text.
  std::exception_ptr Error;

  static int Write(void* opaque, uint8_t* buffer, int size) {
    auto* output = static_cast<TMovieOutput*>(opaque);
    try {
      output->File.WriteBuffer(buffer, size);
      return size;
    } catch (...) {
      output->Error = std::current_exception();
      return AVERROR(EIO);
    }
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* output = static_cast<TMovieOutput*>(opaque);
    try {
      // AVSEEK_SIZE asks for the file size and must not move the position. AVSEEK_FORCE is only a
      // hint, so it is masked off before the origin is compared.
      if (whence & AVSEEK_SIZE) return output->File.GetSize();
      switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: return output->File.Seek(offset, TSeekOrigin::soBeginning);
        case SEEK_CUR: return output->File.Seek(offset, TSeekOrigin::soCurrent);
        case SEEK_END: return output->File.Seek(offset, TSeekOrigin::soEnd);
        default: return AVERROR(EINVAL);
      }
    } catch (...) {
      output->Error = std::current_exception();
      return AVERROR(EIO);
    }
  }
};

}  // namespace

// Lists what the user can choose, built once and kept. If loading FFmpeg throws, the list stays
// unbuilt and the next call tries again.
const std::vector<TVideoCompressor>& VideoCompressors() {
  static const std::vector<TVideoCompressor> list = [] {
    std::vector<TVideoCompressor> result{{0, "(Uncompressed)"}};
    const AVOutputFormat* avi = AviFormat();
    if (!avi) return result;
    for (const TEncoderChoice& choice : EncoderChoices) {
      const AVCodec* codec = Ffmpeg().avcodec_find_encoder_by_name(choice.Encoder);
      const auto code = static_cast<int32_t>(Ffmpeg().av_codec_get_tag(avi->codec_tag, choice.Id));
      // Code 0 already means uncompressed, so a codec without an AVI tag cannot be offered. A
      // query result other than 1 means the muxer does not confirm that it can store the codec.
      if (!codec || code == 0 || Ffmpeg().avformat_query_codec(avi, choice.Id, FF_COMPLIANCE_NORMAL) != 1) continue;
      result.push_back({code, codec->long_name ? codec->long_name : codec->name});
    }
    return result;
  }();
  return list;
}

// Unpacks the code from its lowest byte up, so 0x47504A4D gives "MJPG": 4D is M, 4A is J, 50 is P
// and 47 is G. Code 0 becomes empty text, which FourCCCode turns back into 0.
std::string FourCCText(int32_t code) {
  if (code == 0) return "";
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(static_cast<uint32_t>(code) >> (8 * i));
  return text;
}

int32_t FourCCCode(const std::string& text) {
  if (text.empty()) return 0;
  if (text.size() != 4) throw EExportError("'" + text + "' is not a four-character code");
  uint32_t code = 0;
  // The cast to uint8_t comes first so that a character above 127 is not sign-extended, which
  // would set all the higher bytes.
  for (int i = 0; i < 4; ++i) code |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return static_cast<int32_t>(code);
}

// Writes the whole movie or throws. Objects are held by owners declared after the file, so on a
// throw they are released before the stream they write to.
void TExportAVIMovie::Execute() {
  CheckSize();
  // A frame travels as one packet, whose size the library holds in an int.
  if (static_cast<uint64_t>((3u * static_cast<uint32_t>(FWidth) + 3u) & ~3u) * static_cast<uint64_t>(FHeight) > 0x7FFF0000u)
    throw EExportError("The image is too large for the AVI format");
  // Both ends count: frames 10 to 14 make 5.
  const int32_t frames = FLastFrame - FFirstFrame + 1;
  if (frames < 1) throw EExportError("Invalid frame range");
  // At least 1, because the frame index is later taken modulo this value.
  const int32_t keyFrames = FSettings.FKeyFrames < 1 ? 1 : FSettings.FKeyFrames;
  // The frame rate as the stream stores it: rate / 1024 frames a second, reduced.
  AVRational rate{static_cast<int>(std::lround(FFrameRate * 1024)), 1024};
  // The negated comparison also rejects a NaN. The second test catches rates that round to
  // nothing, such as 0.0004, where 0.41 rounds to 0.
  if (!(FFrameRate > 0) || rate.num < 1) throw EExportError("Invalid frame rate");
  Ffmpeg().av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT32_MAX);
  // The time base is the length of one frame, so timestamps are plain frame indices. A rate of
  // 12.5 gives 12800/1024, reduced to 25/2, and a time base of 2/25 second.
  const AVRational timeBase = av_inv_q(rate);

  std::unique_ptr<TSafeFileStream> file;
  try {
    file = std::make_unique<TSafeFileStream>(FFileName, fmCreate);
  } catch (const EStreamError&) {
    char text[512];
    std::snprintf(text, sizeof text, "Cannot open AVI file: %s (%.8x)", FFileName.c_str(), static_cast<unsigned>(errno));
    throw EExportError(text);
  }
  const std::string writeError = "Could not write to '" + FFileName + "'. The destination drive may be full";
  TMovieOutput output{*file, nullptr};
  // Picks the message for a failed muxer call: if a callback stored an exception, the file was the
  // cause and the disk message replaces the given one.
  auto failed = [&](const std::string& message) -> EExportError {
    return EExportError(output.Error ? writeError : message);
  };

  AVFormatContext* rawFormat = nullptr;
  if (Ffmpeg().avformat_alloc_output_context2(&rawFormat, AviFormat(), nullptr, nullptr) < 0 || !rawFormat) {
    char text[512];
    std::snprintf(text, sizeof text, "Cannot open AVI file: %s (%.8x)", FFileName.c_str(), 0xFFFFFFFFu);
    throw EExportError(text);
  }
  std::unique_ptr<AVFormatContext, TFormatDeleter> format(rawFormat);
  constexpr int ioBufferSize = 1 << 16;
  // The buffer must come from the library's allocator, since the library may free or replace it.
  auto* ioBuffer = static_cast<uint8_t*>(Ffmpeg().av_malloc(ioBufferSize));
  if (!ioBuffer) throw EOutOfMemory();
  std::unique_ptr<AVIOContext, TIODeleter> io(
      Ffmpeg().avio_alloc_context(ioBuffer, ioBufferSize, 1, &output, nullptr, &TMovieOutput::Write,
                                  &TMovieOutput::Seek));
  if (!io) {
    // Without a context no owner holds the buffer yet, so it is freed by hand.
    Ffmpeg().av_free(ioBuffer);
    throw EOutOfMemory();
  }
  io->direct = 1;  // frames go to the file without a copy through the buffer
  format->pb = io.get();
  // Marks pb as the caller's, so that the library leaves closing it to the io owner.
  format->flags |= AVFMT_FLAG_CUSTOM_IO;

  // The encoder, when a compressor is chosen.
  std::unique_ptr<AVCodecContext, TCodecDeleter> encoder;
  std::unique_ptr<AVFrame, TFrameDeleter> picture;
  std::unique_ptr<SwsContext, TScaleDeleter> scaler;
  // With code 0 the encoder stays null, and every later test of it selects the raw path.
  if (FSettings.FCompressor != 0) {
    const AVCodec* codec = EncoderOfCode(FSettings.FCompressor);
    if (!codec) throw EExportError("Cannot open compressor.");
    encoder.reset(Ffmpeg().avcodec_alloc_context3(codec));
    if (!encoder) throw EExportError("Cannot open compressor.");
    encoder->width = FWidth;
    encoder->height = FHeight;
    encoder->time_base = timeBase;
    encoder->framerate = rate;
    encoder->gop_size = keyFrames;
    encoder->max_b_frames = 0;  // frames leave the encoder in order, as the stream's index expects
    encoder->pix_fmt = EncoderPixelFormat(*codec, FWidth, FHeight);
    // The division truncates: quality 100 gives scale 1, 50 gives 1 + 1500 / 99 = 16, and 1 gives
    // 31. The H.264 factor runs likewise from 1 through 26 to 51. For the other encoders FQuality
    // has no effect here.
    if (codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_MPEG4) {
      // Quality 100 is the finest quantiser, 1 the coarsest.
      const int scale = 1 + (100 - FSettings.FQuality) * 30 / 99;
      encoder->flags |= AV_CODEC_FLAG_QSCALE;
      encoder->global_quality = FF_QP2LAMBDA * scale;
    } else if (codec->id == AV_CODEC_ID_H264) {
      // Quality 100 is rate factor 1: 0 would be the lossless profile, which players rarely decode.
      Ffmpeg().av_opt_set_int(encoder->priv_data, "crf", 1 + (100 - FSettings.FQuality) * 50 / 99, 0);
    }
    // Containers with a global header need the codec's setup data outside the packets. The flag
    // counts only if set before avcodec_open2.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The saved configuration is the encoder's option text, "name=value:name=value".
    AVDictionary* rawOptions = nullptr;
    const std::string configuration(reinterpret_cast<const char*>(FSettings.FConfiguration.GetBuffer()),
                                    static_cast<size_t>(FSettings.FConfiguration.GetSize()));
    int result =
        configuration.empty() ? 0 : Ffmpeg().av_dict_parse_string(&rawOptions, configuration.c_str(), "=", ":", 0);
    // Owned before the result is checked, since a parse that fails midway may already have stored
    // entries.
    std::unique_ptr<AVDictionary, TDictionaryDeleter> options(rawOptions);
    if (result < 0) throw EExportError("Error while compressing (av_dict_parse_string returned " + std::to_string(result) + ")");
    // avcodec_open2 replaces the dictionary with one holding the options it did not recognise.
    // Ownership is therefore given up before the call and taken back straight after it. These
    // options are applied on opening, so a crf given here overrides the one set from the quality.
    rawOptions = options.release();
    result = Ffmpeg().avcodec_open2(encoder.get(), codec, &rawOptions);
    options.reset(rawOptions);
    if (result < 0) throw EExportError("Cannot open compressor.");
    // Leftover entries are options the encoder does not know; they stop the export instead of
    // being ignored.
    if (Ffmpeg().av_dict_count(options.get()) > 0)
      throw EExportError(std::string("Error while compressing (avcodec_open2 returned ") + "unknown option '" +
                         Ffmpeg().av_dict_get(options.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX)->key + "')");
    picture.reset(Ffmpeg().av_frame_alloc());
    if (!picture) throw EOutOfMemory();
    picture->format = encoder->pix_fmt;
    picture->width = FWidth;
    picture->height = FHeight;
    if (Ffmpeg().av_frame_get_buffer(picture.get(), 0) < 0) throw EOutOfMemory();
    // Both sizes are equal, so the scaler only converts the pixel format.
    scaler.reset(Ffmpeg().sws_getContext(FWidth, FHeight, AV_PIX_FMT_BGR24, FWidth, FHeight, encoder->pix_fmt,
                                         SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler) throw EExportError("Cannot open compressor.");
  }

  AVStream* stream = Ffmpeg().avformat_new_stream(format.get(), nullptr);
  if (!stream) throw EExportError("Cannot open AVI stream.");
  // Only a request: writing the header may change the stream's time base, which is why packets are
  // rescaled to stream->time_base before they are written.
  stream->time_base = timeBase;
  stream->avg_frame_rate = rate;
  stream->r_frame_rate = rate;
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16. This must
  // match the size check at the top, which keeps imageSize within an int.
  const uint32_t stride = (3u * static_cast<uint32_t>(FWidth) + 3u) & ~3u;
  const size_t imageSize = static_cast<size_t>(stride) * static_cast<size_t>(FHeight);
  if (encoder) {
    if (Ffmpeg().avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
      throw EExportError("Cannot set AVI stream format.");
    // Set after the parameters are copied, because the copy overwrites the tag.
    stream->codecpar->codec_tag = static_cast<uint32_t>(FSettings.FCompressor);
  } else {
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    stream->codecpar->format = AV_PIX_FMT_BGR24;
    stream->codecpar->width = FWidth;
    stream->codecpar->height = FHeight;
    stream->codecpar->bits_per_coded_sample = 24;
  }
  {
    // Raw frames are bottom-up device-independent bitmaps; the header must say so, or players
    // show them upside down.
    AVDictionary* rawOptions = nullptr;
    Ffmpeg().av_dict_set(&rawOptions, "flipped_raw_rgb", "1", 0);
    const int result = Ffmpeg().avformat_write_header(format.get(), &rawOptions);
    Ffmpeg().av_dict_free(&rawOptions);
    if (result < 0) throw failed("Cannot set AVI stream format.");
  }

  std::unique_ptr<AVPacket, TPacketDeleter> packet(Ffmpeg().av_packet_alloc());
  if (!packet) throw EOutOfMemory();
  // Converts timestamps from frame units to the stream's. The interleaved write takes over the
  // packet's data and leaves it blank, ready for the next receive.
  auto writePacket = [&](AVPacket* out) {
    Ffmpeg().av_packet_rescale_ts(out, timeBase, stream->time_base);
    out->stream_index = stream->index;
    if (Ffmpeg().av_interleaved_write_frame(format.get(), out) < 0) throw failed("Cannot write frame to AVI file.");
  };
  // Takes out every packet the encoder has ready. One frame in may yield no packet yet; EAGAIN
  // then means that more input is needed, and AVERROR_EOF ends the final flush.
  auto drain = [&] {
    for (;;) {
      const int result = Ffmpeg().avcodec_receive_packet(encoder.get(), packet.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      if (result < 0) throw EExportError("Error while compressing (avcodec_receive_packet returned " + std::to_string(result) + ")");
      writePacket(packet.get());
    }
  };

  // Raw frames are read straight into the one packet they are written from; an encoder reads them
  // from a bitmap of its own.
  std::vector<uint8_t> bitmapStore;
  std::unique_ptr<AVPacket, TPacketDeleter> rawFrame;
  if (encoder) {
    bitmapStore.resize(imageSize);
  } else {
    rawFrame.reset(Ffmpeg().av_packet_alloc());
    if (!rawFrame || Ffmpeg().av_new_packet(rawFrame.get(), static_cast<int>(imageSize)) < 0) throw EOutOfMemory();
    std::fill(rawFrame->data, rawFrame->data + imageSize, 0);  // row padding
  }
  for (int32_t frame = FFirstFrame; frame <= FLastFrame; ++frame) {
    const int64_t index = frame - FFirstFrame;
    FProvider.BeginFrame(frame == FFirstFrame ? FFileName : std::string());
    // If the muxer still holds a reference to the data, this moves the packet to a fresh copy. The
    // data pointer is therefore fetched again for each frame.
    if (rawFrame && Ffmpeg().av_packet_make_writable(rawFrame.get()) < 0) throw EOutOfMemory();
    uint8_t* bitmap = encoder ? bitmapStore.data() : rawFrame->data;
    for (int32_t y = 0; y < FHeight; ++y)
      FProvider.GetLine(y, bitmap + static_cast<size_t>(FHeight - 1 - y) * stride, false);
    if (encoder) {
      // The encoder may still refer to the previous picture; overwriting it in place would alter a
      // frame not yet encoded.
      if (Ffmpeg().av_frame_make_writable(picture.get()) < 0) throw EOutOfMemory();
      // Read the bottom-up bitmap from its last row up, so the encoder sees the frame upright.
      const uint8_t* source[1] = {bitmap + static_cast<size_t>(FHeight - 1) * stride};
      const int sourceStride[1] = {-static_cast<int>(stride)};
      Ffmpeg().sws_scale(scaler.get(), source, sourceStride, 0, FHeight, picture->data, picture->linesize);
      picture->pts = index;
      // Forces a key frame at every multiple of keyFrames: with 10, indices 0, 10 and 20. The type
      // of the others is left to the encoder.
      picture->pict_type = index % keyFrames == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
      const int result = Ffmpeg().avcodec_send_frame(encoder.get(), picture.get());
      if (result < 0) throw EExportError("Error while compressing (avcodec_send_frame returned " + std::to_string(result) + ")");
      drain();
    } else {
      // Set anew each time, because the rescale below converts the packet's times in place.
      rawFrame->pts = rawFrame->dts = index;
      rawFrame->duration = 1;
      // Each raw frame stands alone, so a player can seek to any of them.
      rawFrame->flags |= AV_PKT_FLAG_KEY;
      Ffmpeg().av_packet_rescale_ts(rawFrame.get(), timeBase, stream->time_base);
      rawFrame->stream_index = stream->index;
      // One stream needs no interleaving, and this call leaves the packet to us for the next frame.
      if (Ffmpeg().av_write_frame(format.get(), rawFrame.get()) < 0) throw failed("Cannot write frame to AVI file.");
    }
    // Counts finished frames: out of 5, the first gives 0.2 and the last 1.
    FProgress = static_cast<double>(index + 1) / frames;
  }
  if (encoder) {
    // A null frame tells the encoder that input has ended, so it releases the frames it held back.
    // They must be written before the trailer.
    if (Ffmpeg().avcodec_send_frame(encoder.get(), nullptr) < 0) throw EExportError("Error while compressing (avcodec_send_frame returned -1)");
    drain();
  }
  // Completes the index and goes back to fill in header fields, which needs the Seek callback.
  if (Ffmpeg().av_write_trailer(format.get()) < 0) throw failed("Cannot write frame to AVI file.");
  Ffmpeg().avio_flush(io.get());
  // The flush returns no result, so a late write failure shows only in these two places.
  if (output.Error || io->error < 0) throw EExportError(writeError);
  try {
    // Reached only when everything has been written; any earlier throw skips it.
    file->Commit();
  } catch (const EStreamError&) {
    throw EExportError(writeError);
  }
}

}  // namespace zv
