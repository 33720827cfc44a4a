/*
 * Records pictures and interleaved stereo 16-bit sound into a video file through FFmpeg's
 * libraries. open checks the settings, picks the container from the path's extension, chooses
 * encoders (the one asked for, else libx264, else FFV1; FLAC for Matroska, AAC otherwise), sets
 * them up through state::open_video and state::open_audio, and writes the header to the path plus
 * ".part". add_frame converts each picture when the encoder needs another format, and add_audio
 * queues sound and encodes it in encoder-sized blocks. finish flushes both encoders, writes the
 * trailer and renames the file into place; until that succeeds, state's destructor deletes the
 * partial file.
 */
#include "platform/video/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Turns an FFmpeg error code into its text for the messages built below.
std::string av_message(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// An encoder by its own name ("libx264", "ffv1") or by its codec's name ("h264").
const AVCodec* find_encoder(const std::string& name) {
  // The encoder's own name is tried first; "h264" is no encoder name, so it falls through to the
  // codec descriptor and resolves to whatever encoder FFmpeg has for that codec id.
  if (const AVCodec* c = avcodec_find_encoder_by_name(name.c_str())) return c;
  if (const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str()))
    return avcodec_find_encoder(d->id);
  return nullptr;
}

bool container_holds(const AVOutputFormat* format, const AVCodec* codec) {
  // avformat_query_codec can also answer 0 (cannot hold) or a negative value (unknown); only 1
  // counts as yes, so unknown is refused.
  return avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 1;
}

bool is_matroska(const AVOutputFormat* format) {
  // Only Matroska containers get FLAC sound in open; every other container gets AAC.
  return std::string(format->name).find("matroska") != std::string::npos;
}

std::string extension_of(const std::string& path) {
  // Example: "out/run.mkv" gives ".mkv", and "out.d/run" gives "" because its last dot lies before
  // its last slash; the dot is part of the result.
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

bool supports_pixel_format(const AVCodec* codec, AVPixelFormat f) {
  // A codec that lists no formats counts as supporting none, which makes the callers fall back to
  // their defaults.
  if (!codec->pix_fmts) return false;
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == f) return true;
  return false;
}

bool supports_sample_format(const AVCodec* codec, AVSampleFormat f) {
  if (!codec->sample_fmts) return false;
  for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
    if (*p == f) return true;
  return false;
}

using clock_type = std::chrono::steady_clock;

}  // namespace

// Everything one recording owns; the destructor frees whatever setup got as far as, since each
// FFmpeg free call here takes the unset null pointers as well.
struct video_writer::state {
  video_settings settings;
  std::string temp_path;
  bool finished = false;
  // Wall time spent inside add_frame, add_audio and finish, reported by busy_seconds.
  double busy = 0.0;  // seconds

  AVFormatContext* format = nullptr;
  // Set once avio_open has succeeded; finish clears it before closing the file itself, so the
  // destructor closes it only after a failure.
  bool file_open = false;

  const AVCodec* video_codec = nullptr;
  AVCodecContext* video = nullptr;
  AVStream* video_stream = nullptr;
  AVPixelFormat input_format = AV_PIX_FMT_NONE;  // of the pictures expected
  bool yuv = false;                              // the encoder takes YUV pictures
  int matrix = SWS_CS_ITU601;                    // YUV colour matrix
  SwsContext* scaler = nullptr;                  // converts pictures of scaler_input
  AVPixelFormat scaler_input = AV_PIX_FMT_NONE;
  AVFrame* picture = nullptr;  // converted picture, reused
  // Timestamp of the next picture in the video time base, which is one tick per frame.
  int64_t next_frame = 0;

  const AVCodec* audio_codec = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* audio_stream = nullptr;
  SwrContext* resampler = nullptr;
  AVFrame* sound = nullptr;
  int audio_frame_size = 0;          // stereo frames per encoder call
  std::vector<int16_t> sound_queue;  // interleaved samples not yet encoded
  // Stereo frames encoded so far; the audio time base is 1/audio_rate, so this is also the next
  // block's timestamp.
  int64_t next_sample = 0;

  AVPacket* packet = nullptr;
  std::string video_name, audio_name;

  ~state() {
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (file_open) avio_closep(&format->pb);
      avformat_free_context(format);
    }
    // An unfinished recording leaves no ".part" file behind; open clears temp_path when the file
    // could not be created, so nothing of that name is removed then.
    if (!finished && !temp_path.empty()) std::remove(temp_path.c_str());
  }

  std::string write_failure(int code) const {
    return "cannot write " + settings.path + ": " + av_message(code);
  }

  // Takes every packet the encoder has ready and hands it to the muxer.
  bool drain(AVCodecContext* codec, AVStream* stream, std::string& error) {
    for (;;) {
      int r = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder wants more input and EOF means a flush has fully drained; both
      // end the loop as success.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        error = "cannot encode " + settings.path + ": " + av_message(r);
        return false;
      }
      // The muxer may change the stream's time base when it writes the header, so packet times are
      // moved from the encoder's time base to the stream's.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) {
        error = write_failure(r);
        return false;
      }
    }
  }

  bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& error) {
    // A null frame starts the flush; EOF means the encoder was already flushed and still counts as
    // success, so drain simply finds nothing more.
    const int r = avcodec_send_frame(codec, frame);
    if (r < 0 && r != AVERROR_EOF) {
      error = "cannot encode " + settings.path + ": " + av_message(r);
      return false;
    }
    return drain(codec, stream, error);
  }

  // Encodes `frames` stereo frames from the front of the queue.
  bool encode_sound(int frames, std::string& error) {
    // frames must not exceed audio_frame_size, the size the frame's buffer was allocated for;
    // finish passes a shorter final block.
    sound->nb_samples = frames;
    // The encoder may still hold a reference to the last block's buffer, so a fresh one is taken
    // if needed before writing into it.
    int r = av_frame_make_writable(sound);
    if (r < 0) {
      error = "cannot encode " + settings.path + ": " + av_message(r);
      return false;
    }
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(sound_queue.data())};
    // Both sides run at the same rate, so the resampler only changes the sample format and should
    // give back exactly as many frames as it takes.
    r = swr_convert(resampler, sound->data, frames, in, frames);
    if (r != frames) {
      error = "cannot convert the sound for " + settings.path;
      return false;
    }
    sound->pts = next_sample;
    next_sample += frames;
    // Each stereo frame is two samples in the queue; for example 1024 frames drop the first 2048
    // samples.
    sound_queue.erase(sound_queue.begin(),
                      sound_queue.begin() + 2 * static_cast<ptrdiff_t>(frames));
    return encode(audio, audio_stream, sound, error);
  }

  // The conversion of pictures of `from` for the encoder, made on first use.
  bool prepare_conversion(AVPixelFormat from, std::string& error) {
    // The scaler is rebuilt only when the incoming picture format changes; the converted picture
    // is kept, since its format and size depend only on the encoder.
    if (scaler && scaler_input == from) return true;
    sws_freeContext(scaler);
    scaler =
        sws_getContext(settings.width, settings.height, from, settings.width, settings.height,
                       video->pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    scaler_input = from;
    if (!scaler) {
      error = "cannot convert pictures for the " + video_name + " encoder";
      return false;
    }
    if (yuv) {
      const int* coefficients = sws_getCoefficients(matrix);
      // Source range 1 marks the RGB input as full range and destination range 0 makes
      // limited-range YUV, matching the AVCOL_RANGE_MPEG tag open_video sets; brightness 0 and
      // contrast and saturation of 1 << 16 (1.0 in 16.16 fixed point) leave the picture unchanged.
      sws_setColorspaceDetails(scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    }
    if (!picture) {
      picture = av_frame_alloc();
      if (!picture) {
        error = "out of memory";
        return false;
      }
      picture->format = video->pix_fmt;
      picture->width = settings.width;
      picture->height = settings.height;
      if (av_frame_get_buffer(picture, 0) < 0) {
        error = "out of memory";
        return false;
      }
    }
    return true;
  }

  bool open_video(std::string& error);
  bool open_audio(std::string& error);
};

bool video_writer::state::open_video(std::string& error) {
  const video_settings& s = settings;
  video = avcodec_alloc_context3(video_codec);
  if (!video) {
    error = "out of memory";
    return false;
  }
  // A frame rate of 60.0 becomes 60/1, so the time base is 1/60 and each picture is one tick of
  // it.
  const AVRational rate = av_d2q(s.fps, 1000000);
  video->width = s.width;
  video->height = s.height;
  video->time_base = av_inv_q(rate);
  video->framerate = rate;
  video->sample_aspect_ratio = AVRational{1, 1};
  video->thread_count = 0;  // as many as the encoder finds useful

  // The same bit-depth mapping as add_frame: 16 bits are little-endian RGB565, 32 bits are BGR
  // with an unused fourth byte.
  input_format = s.bits == 16 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_BGR0;
  AVPixelFormat encoded = input_format;
  const bool h264 = video_codec->id == AV_CODEC_ID_H264;
  if (h264 && supports_pixel_format(video_codec, AV_PIX_FMT_YUV420P)) {
    // 4:2:0 is what every player and video site takes.
    encoded = AV_PIX_FMT_YUV420P;
  } else if (!supports_pixel_format(video_codec, input_format)) {
    // An encoder that takes neither the input format nor 4:2:0 for H.264 gets the closest format
    // it lists, or 4:2:0 when it lists none.
    encoded = video_codec->pix_fmts ? avcodec_find_best_pix_fmt_of_list(video_codec->pix_fmts,
                                                                        input_format, 0, nullptr)
                                    : AV_PIX_FMT_YUV420P;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(encoded);
  if (!desc) {
    error = "the " + video_name + " encoder offers no picture format we can convert to";
    return false;
  }
  // (width | height) & 1 is set when either side is odd, and any format with subsampled chroma
  // then cannot be used; for example 641x480 fails with 4:2:0 but passes with BGR0.
  if (((s.width | s.height) & 1) && (desc->log2_chroma_w || desc->log2_chroma_h)) {
    error = "the " + video_name + " encoder needs an even width and height (the mode is " +
            std::to_string(s.width) + "x" + std::to_string(s.height) + ")";
    return false;
  }
  video->pix_fmt = encoded;
  // Any format without the RGB flag counts as YUV and gets the colour matrix and tags below.
  yuv = !(desc->flags & AV_PIX_FMT_FLAG_RGB);
  if (yuv) {
    // The usual convention: BT.709 for HD pictures, BT.601 below; limited range; tagged so that
    // players need not guess.
    const bool hd = s.height >= 720;
    matrix = hd ? SWS_CS_ITU709 : SWS_CS_ITU601;
    video->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    video->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    video->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    video->color_range = AVCOL_RANGE_MPEG;
  }
  // Containers that want codec headers once in the file need the encoder to hand them out instead
  // of repeating them in the stream.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  AVDictionary* options = nullptr;
  // A quality level asked for on an encoder without a crf option is an error; the H.264 default of
  // 18 is simply left out when the option is missing.
  if (s.crf >= 0 || video_codec->id == AV_CODEC_ID_H264) {
    const int crf = s.crf >= 0 ? s.crf : 18;  // 18: hard to tell from the source
    if (!av_opt_find(video->priv_data, "crf", nullptr, 0, 0)) {
      if (s.crf >= 0) {
        error = "the " + video_name + " encoder has no quality level (--crf)";
        return false;
      }
    } else {
      av_dict_set_int(&options, "crf", crf, 0);
    }
  }
  // The medium preset goes to any encoder that has a preset option, not only H.264.
  if (av_opt_find(video->priv_data, "preset", nullptr, 0, 0))
    av_dict_set(&options, "preset", "medium", 0);
  if (video_codec->id == AV_CODEC_ID_FFV1) {
    av_dict_set(&options, "level", "3", 0);  // sliced: encodes on several threads
    av_dict_set(&options, "slicecrc", "1", 0);
  }
  // avcodec_open2 takes the options it recognises out of the dictionary, and whatever remains is
  // freed with it.
  int r = avcodec_open2(video, video_codec, &options);
  av_dict_free(&options);
  if (r < 0) {
    error = "cannot start the " + video_name + " encoder: " + av_message(r);
    return false;
  }

  video_stream = avformat_new_stream(format, nullptr);
  if (!video_stream || avcodec_parameters_from_context(video_stream->codecpar, video) < 0) {
    error = "out of memory";
    return false;
  }
  // Starts the stream on the encoder's time base; drain rescales in case the muxer chooses another
  // one.
  video_stream->time_base = video->time_base;
  video_stream->avg_frame_rate = rate;

  return true;
}

bool video_writer::state::open_audio(std::string& error) {
  const video_settings& s = settings;
  audio = avcodec_alloc_context3(audio_codec);
  if (!audio) {
    error = "out of memory";
    return false;
  }
  audio->sample_rate = s.audio_rate;
  av_channel_layout_default(&audio->ch_layout, 2);
  // S16 matches the input and needs no conversion; otherwise the encoder's first listed format is
  // used and the resampler converts into it.
  audio->sample_fmt = supports_sample_format(audio_codec, AV_SAMPLE_FMT_S16) ? AV_SAMPLE_FMT_S16
                      : audio_codec->sample_fmts ? audio_codec->sample_fmts[0]
                                                 : AV_SAMPLE_FMT_S16;
  audio->time_base = AVRational{1, s.audio_rate};
  // AAC is given 192 kbit/s; FLAC is lossless and takes no bit rate.
  if (audio_codec->id == AV_CODEC_ID_AAC) audio->bit_rate = 192000;
  if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int r = avcodec_open2(audio, audio_codec, nullptr);
  if (r < 0) {
    error = "cannot start the " + audio_name + " encoder: " + av_message(r);
    return false;
  }
  audio_stream = avformat_new_stream(format, nullptr);
  if (!audio_stream || avcodec_parameters_from_context(audio_stream->codecpar, audio) < 0) {
    error = "out of memory";
    return false;
  }
  audio_stream->time_base = audio->time_base;

  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, 2);
  // Stereo in and out at the same rate, interleaved S16 in and the encoder's sample format out, so
  // only the sample layout changes.
  r = swr_alloc_set_opts2(&resampler, &stereo, audio->sample_fmt, s.audio_rate, &stereo,
                          AV_SAMPLE_FMT_S16, s.audio_rate, 0, nullptr);
  if (r < 0 || swr_init(resampler) < 0) {
    error = "cannot convert the sound for the " + audio_name + " encoder";
    return false;
  }
  // An encoder that takes any block size, or reports none, gets blocks of 4096 frames; every other
  // encoder gets exactly its frame_size, which add_audio relies on.
  audio_frame_size =
      (audio_codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || audio->frame_size <= 0
          ? 4096
          : audio->frame_size;
  sound = av_frame_alloc();
  if (!sound) {
    error = "out of memory";
    return false;
  }
  sound->format = audio->sample_fmt;
  sound->sample_rate = s.audio_rate;
  av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
  sound->nb_samples = audio_frame_size;
  if (av_frame_get_buffer(sound, 0) < 0) {
    error = "out of memory";
    return false;
  }
  return true;
}

bool video_encoder_available(const char* name) {
  // A null name, an unknown name or the name of a sound encoder all give false.
  const AVCodec* c = name ? find_encoder(name) : nullptr;
  return c && c->type == AVMEDIA_TYPE_VIDEO;
}

video_writer::video_writer(std::unique_ptr<state> s) : s_(std::move(s)) {}
video_writer::~video_writer() = default;

std::unique_ptr<video_writer> video_writer::open(const video_settings& settings,
                                                 std::string& error) {
  // Sets FFmpeg's logging level for the whole process, not just this recording.
  av_log_set_level(AV_LOG_ERROR);
  auto s = std::make_unique<state>();
  s->settings = settings;
  const video_settings& v = s->settings;
  // The fps test is written as !(fps > 0.0) so that NaN is refused as well; an audio_rate of 0
  // means a recording without sound.
  if (v.width <= 0 || v.height <= 0 || (v.bits != 16 && v.bits != 32) || !(v.fps > 0.0) ||
      v.audio_rate < 0) {
    error = "bad picture or sound format for " + v.path;
    return nullptr;
  }

  const AVOutputFormat* container = av_guess_format(nullptr, v.path.c_str(), nullptr);
  // A container with no default video codec cannot hold the recording, so it is refused here,
  // before any encoder is looked at.
  if (!container || container->video_codec == AV_CODEC_ID_NONE) {
    const std::string ext = extension_of(v.path);
    error = "cannot tell a video format from " +
            (ext.empty() ? "a file name without extension" : "the extension " + ext) + " (" +
            v.path + "); use .mkv or .mp4";
    return nullptr;
  }

  if (!v.codec.empty()) {
    s->video_codec = find_encoder(v.codec);
    if (!s->video_codec) {
      error = "unknown video codec '" + v.codec + "'";
      return nullptr;
    }
    if (s->video_codec->type != AVMEDIA_TYPE_VIDEO) {
      error = "'" + v.codec + "' is not a video codec";
      return nullptr;
    }
    if (!container_holds(container, s->video_codec)) {
      error = "a " + extension_of(v.path) + " file cannot hold " + v.codec + " video";
      return nullptr;
    }
  } else {
    // Without a codec named: libx264 when this build has it and the container holds it, else FFV1,
    // which suits Matroska.
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (h264 && container_holds(container, h264))
      s->video_codec = h264;
    else if (ffv1 && container_holds(container, ffv1))
      s->video_codec = ffv1;
    else {
      error = "this build has no H.264 encoder, and a " + extension_of(v.path) +
              " file cannot hold FFV1: record to a .mkv file";
      return nullptr;
    }
  }
  s->video_name = s->video_codec->name;

  if (v.audio_rate > 0) {
    s->audio_codec =
        avcodec_find_encoder(is_matroska(container) ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
    if (!s->audio_codec || !container_holds(container, s->audio_codec)) {
      error = "no sound encoder for a " + extension_of(v.path) + " file";
      return nullptr;
    }
    s->audio_name = s->audio_codec->name;
  }

  // All writing goes to path plus ".part"; the final name appears only once finish has succeeded.
  s->temp_path = v.path + ".part";
  if (avformat_alloc_output_context2(&s->format, container, nullptr, s->temp_path.c_str()) < 0 ||
      !s->format) {
    error = "out of memory";
    return nullptr;
  }
  s->packet = av_packet_alloc();
  if (!s->packet) {
    error = "out of memory";
    return nullptr;
  }
  if (!s->open_video(error)) return nullptr;
  if (s->audio_codec && !s->open_audio(error)) return nullptr;

  // The file is created only after both encoders have opened, so a failed setup leaves nothing on
  // disk.
  int r = avio_open(&s->format->pb, s->temp_path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) {
    error = "cannot create " + v.path + ": " + av_message(r);
    s->temp_path.clear();  // nothing was created
    return nullptr;
  }
  s->file_open = true;
  AVDictionary* options = nullptr;
  // MP4: the index goes in front, so that players can start before the whole file is there.
  if (std::string(container->name).find("mp4") != std::string::npos)
    av_dict_set(&options, "movflags", "+faststart", 0);
  r = avformat_write_header(s->format, &options);
  av_dict_free(&options);
  if (r < 0) {
    error = s->write_failure(r);
    return nullptr;
  }
  return std::unique_ptr<video_writer>(new video_writer(std::move(s)));
}

// bits may differ from settings.bits; prepare_conversion builds the conversion for whatever depth
// arrives.
bool video_writer::add_frame(const void* pixels, int pitch, int bits, std::string& error) {
  const auto begin = clock_type::now();
  state& s = *s_;
  if (bits != 16 && bits != 32) {
    error = "pictures of " + std::to_string(bits) + " bits cannot be recorded";
    return false;
  }
  const AVPixelFormat from = bits == 16 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_BGR0;
  AVFrame* frame = nullptr;
  AVFrame wrapped{};
  // Pictures are converted only when the encoder's format differs; otherwise the caller's memory
  // is wrapped without a copy.
  if (from != s.video->pix_fmt) {
    if (!s.prepare_conversion(from, error)) return false;
    int r = av_frame_make_writable(s.picture);
    if (r < 0) {
      error = "cannot encode " + s.settings.path + ": " + av_message(r);
      return false;
    }
    // Both input formats are packed, so only the first plane and its pitch are used.
    const uint8_t* in[4] = {static_cast<const uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int in_pitch[4] = {pitch, 0, 0, 0};
    sws_scale(s.scaler, in, in_pitch, 0, s.settings.height, s.picture->data, s.picture->linesize);
    frame = s.picture;
  } else {
    // The encoder takes the pictures as they are; it copies what it keeps.
    wrapped.format = from;
    wrapped.width = s.settings.width;
    wrapped.height = s.settings.height;
    wrapped.data[0] = const_cast<uint8_t*>(static_cast<const uint8_t*>(pixels));
    wrapped.linesize[0] = pitch;
    frame = &wrapped;
  }
  // Each picture takes the next tick, whether or not its encoding succeeds.
  frame->pts = s.next_frame++;
  const bool ok = s.encode(s.video, s.video_stream, frame, error);
  s.busy += std::chrono::duration<double>(clock_type::now() - begin).count();
  return ok;
}

bool video_writer::add_audio(const int16_t* samples, int frames, std::string& error) {
  state& s = *s_;
  // With no sound encoder or no frames, the call does nothing and still counts as success.
  if (!s.audio || frames <= 0) return true;
  const auto begin = clock_type::now();
  s.sound_queue.insert(s.sound_queue.end(), samples, samples + 2 * static_cast<size_t>(frames));
  bool ok = true;
  // Only whole blocks are encoded here; for example with 1024-frame blocks and 1500 frames queued,
  // one block goes out and 476 frames wait for the next call or for finish.
  while (ok && s.sound_queue.size() >= 2 * static_cast<size_t>(s.audio_frame_size))
    ok = s.encode_sound(s.audio_frame_size, error);
  s.busy += std::chrono::duration<double>(clock_type::now() - begin).count();
  return ok;
}

bool video_writer::finish(std::string& error) {
  state& s = *s_;
  // After one success further calls do nothing; after a failure finished stays false, so the
  // destructor removes the ".part" file.
  if (s.finished) return true;
  const auto begin = clock_type::now();
  bool ok = true;
  // The sound is flushed before the video: first the leftover partial block, then the encoder's
  // held packets; each step runs only if the one before succeeded.
  if (s.audio) {
    if (!s.sound_queue.empty())
      ok = s.encode_sound(static_cast<int>(s.sound_queue.size() / 2), error);
    ok = ok && s.encode(s.audio, s.audio_stream, nullptr, error);
  }
  ok = ok && s.encode(s.video, s.video_stream, nullptr, error);
  if (ok) {
    const int r = av_write_trailer(s.format);
    if (r < 0) {
      error = s.write_failure(r);
      ok = false;
    }
  }
  if (ok) {
    // Cleared before closing, so the destructor never closes pb again, even when closing fails.
    s.file_open = false;
    const int r = avio_closep(&s.format->pb);
    if (r < 0) {
      error = s.write_failure(r);
      ok = false;
    }
  }
  // errno from the failed rename is turned into FFmpeg's error code so that its text can be shown
  // like the others.
  if (ok && std::rename(s.temp_path.c_str(), s.settings.path.c_str()) != 0) {
    error = "cannot rename " + s.temp_path + " to " + s.settings.path + ": " +
            av_message(AVERROR(errno));
    ok = false;
  }
  s.finished = ok;
  s.busy += std::chrono::duration<double>(clock_type::now() - begin).count();
  return ok;
}

const std::string& video_writer::video_codec_name() const { return s_->video_name; }
const std::string& video_writer::audio_codec_name() const { return s_->audio_name; }
// Seconds spent inside the writer's own calls, adding up setup-free work only from add_frame,
// add_audio and finish.
double video_writer::busy_seconds() const { return s_->busy; }
