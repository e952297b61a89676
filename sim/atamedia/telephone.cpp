#include "sim/atamedia/telephone.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/unique_fd.h"

namespace sim {

namespace {

constexpr off_t header_size = 44;
constexpr off_t max_recording_size = 2'000'000'000; // the sizes in the header have 32 bits

// The "fmt " chunk: PCM, one channel, samples and bytes a second, bytes and bits a sample.
bytes wav_format() {
    return byte_writer()
        .le16(1)
        .le16(1)
        .le32(sample_rate)
        .le32(2 * sample_rate)
        .le16(2)
        .le16(16)
        .take();
}

bytes wav_header(uint32_t file_size) {
    const bytes format = wav_format();
    byte_writer out;
    out.put("RIFF").le32(file_size - 8).put("WAVE");
    out.put("fmt ").le32(format.size()).put(format);
    return out.put("data").le32(file_size - header_size).take();
}

std::optional<std::vector<int16_t>> decode_wav(byte_view file) {
    byte_reader in(file);
    const std::string container = in.text(4);
    in.skip(4);
    if (container != "RIFF" || in.text(4) != "WAVE")
        return std::nullopt;
    for (bool format_is_ours = false; in.remaining() > 0;) {
        const std::string name = in.text(4);
        const size_t size = in.le32();
        // A file that was written to a pipe claims more data than it has.
        const byte_view chunk = in.take(std::min(size, in.remaining()));
        in.skip(size % 2);
        if (name == "fmt ")
            format_is_ours = as_text(chunk).starts_with(as_text(wav_format()));
        if (name == "data" && format_is_ours) {
            std::vector<int16_t> samples;
            for (byte_reader data(chunk); data.remaining() >= 2;)
                samples.push_back(static_cast<int16_t>(data.le16()));
            return samples;
        }
    }
    return std::nullopt;
}

bool write_at(int fd, const bytes& data, off_t offset) {
    return ::pwrite(fd, data.data(), data.size(), offset) == std::ssize(data);
}

// The file gets its name only once it has its header. Nothing here may wait for the disk.
unique_fd begin_recording(const std::string& path) {
    const std::string draft = path + ".new";
    unique_fd fd(::open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || !write_at(fd.get(), wav_header(header_size), 0) ||
        std::rename(draft.c_str(), path.c_str()) != 0)
        return {};
    return fd;
}

} // namespace

telephone::telephone(int number)
    : in_path_(ata_path(strfmt("/var/run/audio/%d.in.wav", number))),
      out_path_(ata_path(strfmt("/var/run/audio/%d.out.wav", number))) {}

audio_frame telephone::speak() {
    load_speech_if_changed();
    audio_frame frame{};
    if (speech_.empty())
        return frame;
    for (int16_t& sample : frame) {
        sample = speech_[position_];
        position_ = (position_ + 1) % speech_.size();
    }
    return frame;
}

void telephone::load_speech_if_changed() {
    struct stat file {};
    const bool exists = ::stat(in_path_.c_str(), &file) == 0;
    const file_version version{file.st_ino, file.st_size, file.st_mtim.tv_sec,
                               file.st_mtim.tv_nsec};
    if (std::exchange(in_version_, version) == version)
        return;
    speech_.clear();
    position_ = 0;
    if (auto samples = decode_wav(as_bytes(read_file(in_path_).value_or(""))))
        speech_ = std::move(*samples);
    else if (exists)
        std::fprintf(stderr, "atamedia: cannot read %s as a WAV file of 8 kHz, 16 bits, mono\n",
                     in_path_.c_str());
}

void telephone::hear(const audio_frame& frame) {
    const bool failed = !record(frame) && errno != ENOENT;
    if (failed && !complained_)
        std::perror(("atamedia: cannot write " + out_path_).c_str());
    complained_ = failed;
}

// The sound goes in before the header counts it, so the file is whole at every moment.
bool telephone::record(const audio_frame& frame) {
    unique_fd fd(recording_ ? ::open(out_path_.c_str(), O_WRONLY | O_CLOEXEC) : -1);
    off_t size = fd ? ::lseek(fd.get(), 0, SEEK_END) : 0;
    if (size < header_size) {
        fd = begin_recording(out_path_);
        size = header_size;
    }
    if (!fd)
        return false;
    recording_ = true;
    if (size > max_recording_size) {
        errno = EFBIG;
        return false;
    }
    byte_writer sound;
    for (const int16_t sample : frame)
        sound.le16(sample);
    return write_at(fd.get(), sound.data(), size) &&
           write_at(fd.get(), wav_header(size + sound.size()), 0);
}

} // namespace sim
