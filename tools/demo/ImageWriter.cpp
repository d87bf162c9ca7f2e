/*
 * Encodes and decodes pictures through WIC, and patches finished GIF files byte by byte where the
 * encoder left blocks out. Both writers check their arguments, open factory, stream and encoder
 * through one Encode object, write frames, then commit frame, encoder and stream in that order
 * before the guard is disarmed; an earlier return after the file was opened deletes it. An
 * animated GIF first goes through GifQuantizer, whose Build must see the frames before Map turns
 * their pixels into palette indices. When metadata was refused but tolerated, the closed file is
 * read back, completed by AddGifAnimationBlocks and swapped in through a temporary file.
 */
#include "ImageWriter.h"

#include <propidl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <unordered_map>

#include "Win32Handles.h"

namespace demo {
namespace {

// Evaluates expr once and returns from the enclosing function on failure, so local destructors
// such as the one in Encode still run. The do/while wrapper lets it stand as a single statement
// after an unbraced if.
#define RETURN_IF_FAILED(expr)      \
    do {                            \
        const HRESULT hr_ = (expr); \
        if (FAILED(hr_))            \
            return hr_;             \
    } while (0)

// Largest side accepted: keeps width * 4 * height inside 32-bit arithmetic.
constexpr int kMaxSide = 16384;

// At the limit a picture takes 16384 * 4 * 16384 = 1,073,741,824 bytes, which still fits a signed
// 32-bit int. Callers test this before they compute width * 4.
bool ValidSize(int width, int height) noexcept
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// Deletes the output file on scope exit unless the write was committed, so a
// failed encode leaves no half-written picture behind.
class OutputFileGuard {
public:
    // Starts disarmed: until Arm is called, a failure leaves whatever already exists at the path
    // alone.
    explicit OutputFileGuard(const std::wstring& path) noexcept : m_path(path) {}
    OutputFileGuard(const OutputFileGuard&) = delete;
    OutputFileGuard& operator=(const OutputFileGuard&) = delete;
    ~OutputFileGuard()
    {
        if (m_armed)
            ::DeleteFileW(m_path.c_str());
    }
    void Arm() noexcept { m_armed = true; }
    void Disarm() noexcept { m_armed = false; }

private:
    // Borrowed, not copied: the caller's string has to outlive the guard, because the destructor
    // reads it.
    const std::wstring& m_path;
    bool m_armed = false;
};

// The objects of one encode, declared so the stream is released last and
// before the guard may delete the file.
struct Encode {
    // Members are destroyed from the bottom up: encoder, stream, factory, then guard. Moving the
    // guard further down would let it try to delete the file while the stream still holds it open.
    OutputFileGuard guard;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;

    explicit Encode(const std::wstring& path) noexcept : guard(path) {}
};

// Leaves e ready for NewFrame. On failure the caller just returns, and the destructor of e cleans
// up whatever was opened so far.
HRESULT OpenEncoder(Encode& e, const std::wstring& path, REFGUID container) noexcept
{
    RETURN_IF_FAILED(CreateWicFactory(e.factory));
    RETURN_IF_FAILED(e.factory->CreateStream(&e.stream));
    RETURN_IF_FAILED(e.stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE));
    // Armed only now, because from here on the file at path is the one this call opened for
    // writing. Arming earlier would delete a user's existing file when the open itself fails.
    e.guard.Arm();
    RETURN_IF_FAILED(e.factory->CreateEncoder(container, nullptr, &e.encoder));
    return e.encoder->Initialize(e.stream.Get(), WICBitmapEncoderNoCache);
}

// The encoder's option bag is handed back unchanged, which means default options. Initialize has
// to come before SetSize, and the caller sets the pixel format afterwards, before any pixels.
HRESULT NewFrame(IWICBitmapEncoder* encoder,
                 ComPtr<IWICBitmapFrameEncode>& frame,
                 int width,
                 int height) noexcept
{
    ComPtr<IPropertyBag2> options;
    RETURN_IF_FAILED(encoder->CreateNewFrame(&frame, &options));
    RETURN_IF_FAILED(frame->Initialize(options.Get()));
    return frame->SetSize(UINT(width), UINT(height));
}

// Converts one BGRX row into the layout the PNG encoder settled on.
void ConvertRow(const BYTE* src, int width, REFGUID format, BYTE* dst) noexcept
{
    // Three bytes out for four in, so dst needs width * 3 bytes here and width * 4 in the other
    // layouts; WritePng sizes its row to match.
    if (IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
        for (int x = 0; x < width; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        return;
    }
    std::memcpy(dst, src, size_t(width) * 4);
    // The fourth source byte is undefined filler, but a BGRA file would show it as alpha. Without
    // this loop a filler of 0 would make the picture fully transparent.
    if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
        for (int x = 0; x < width; ++x)
            dst[x * 4 + 3] = 0xFF;
    }
}

// Palette and index image for a GIF: exact when the frames use at most 256
// colours, otherwise a fixed 6x7x6 cube (green gets the extra level since
// the eye resolves it best).
class GifQuantizer {
public:
    // Collects distinct colours until a 257th turns up, then gives up on exactness for the whole
    // animation. Setting m_cube also ends the row loop of the current and later frames, so no more
    // pixels are scanned.
    void Build(const std::vector<std::vector<BYTE>>& frames, int width, int height, int stride)
    {
        for (const auto& frame : frames) {
            for (int y = 0; y < height && !m_cube; ++y) {
                const BYTE* p = frame.data() + size_t(y) * size_t(stride);
                for (int x = 0; x < width; ++x, p += 4) {
                    const UINT32 rgb = Rgb(p);
                    if (m_index.count(rgb))
                        continue;
                    // Reached only for a colour not seen before, so exactly 256 colours remain
                    // exact. The test before the insert also keeps the largest index at 255, which
                    // fits a BYTE.
                    if (m_colors.size() == 256) {
                        m_cube = true;
                        break;
                    }
                    m_index.emplace(rgb, BYTE(m_colors.size()));
                    m_colors.push_back(0xFF000000u | rgb);
                }
            }
        }
        // The partial exact palette is dropped for 6 * 7 * 6 = 252 entries. The nesting order r,
        // g, b puts each colour at (r * 7 + g) * 6 + b, the formula CubeIndex uses; change one and
        // the other must follow.
        if (m_cube) {
            m_index.clear();
            m_colors.clear();
            for (int r = 0; r < 6; ++r)
                for (int g = 0; g < 7; ++g)
                    for (int b = 0; b < 6; ++b)
                        m_colors.push_back(0xFF000000u | (UINT32(r * 51) << 16) | (UINT32(g * 255 / 6) << 8) |
                                           UINT32(b * 51));
        }
    }

    const std::vector<WICColor>& Colors() const noexcept { return m_colors; }

    // Writes width * height indices without row padding, whatever the source stride is. In exact
    // mode a colour that Build did not see makes at() throw, which WriteGifFrame turns into an
    // HRESULT.
    void Map(const BYTE* frame, int width, int height, int stride, BYTE* indices) const
    {
        for (int y = 0; y < height; ++y) {
            const BYTE* p = frame + size_t(y) * size_t(stride);
            for (int x = 0; x < width; ++x, p += 4)
                *indices++ = m_cube ? CubeIndex(p) : m_index.at(Rgb(p));
        }
    }

private:
    // Packs a pixel as 0x00RRGGBB and leaves out the filler byte; otherwise equal colours with
    // different filler would use up several palette entries.
    static UINT32 Rgb(const BYTE* bgrx) noexcept
    {
        return (UINT32(bgrx[2]) << 16) | (UINT32(bgrx[1]) << 8) | bgrx[0];
    }
    // Rounds each channel to its nearest level; 127 is half the divisor. For r 200, g 100, b 30
    // the levels are 4, 2 and 1, giving (4 * 7 + 2) * 6 + 1 = 181, whose palette colour is 204,
    // 85, 51. White gives the highest index, 251.
    static BYTE CubeIndex(const BYTE* bgrx) noexcept
    {
        const int r = (bgrx[2] * 5 + 127) / 255;
        const int g = (bgrx[1] * 6 + 127) / 255;
        const int b = (bgrx[0] * 5 + 127) / 255;
        return BYTE((r * 7 + g) * 6 + b);
    }

    // Maps a packed colour to its position in m_colors. Filled in exact mode only; empty once the
    // cube is in use.
    std::unordered_map<UINT32, BYTE> m_index;
    std::vector<WICColor> m_colors;
    bool m_cube = false;
};

// The answers an encoder gives for metadata it cannot store at all.
bool NotSupported(HRESULT hr) noexcept
{
    // Other failures, a full disk for example, are not listed, so Tolerate passes them on under
    // either policy.
    return hr == E_NOTIMPL || hr == E_NOINTERFACE || hr == WINCODEC_ERR_UNSUPPORTEDOPERATION;
}

// Applies the caller's policy to the result of writing one piece of
// metadata: S_OK with written = true, S_OK with written = false when a best
// effort meets an unsupported answer, or the failure to pass on.
HRESULT Tolerate(HRESULT hr, GifMetadata policy, bool& written) noexcept
{
    written = SUCCEEDED(hr);
    if (FAILED(hr) && policy == GifMetadata::BestEffort && NotSupported(hr))
        return S_OK;
    return hr;
}

// Stores a byte vector under a metadata name. The PROPVARIANT only points at the caller's bytes,
// so they must stay valid during the call.
HRESULT SetBytes(IWICMetadataQueryWriter* writer,
                 const wchar_t* name,
                 const BYTE* bytes,
                 ULONG count) noexcept
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_UI1 | VT_VECTOR;
    value.caub.cElems = count;
    value.caub.pElems = const_cast<BYTE*>(bytes);  // borrowed: no PropVariantClear
    return writer->SetMetadataByName(name, &value);
}

// The NETSCAPE2.0 application extension with a loop count of 0 (forever):
// one 3-byte sub-block {1, count low, count high} and the terminator. It is
// container metadata, so it goes in before the first frame.
HRESULT WriteLoopExtension(IWICBitmapEncoder* encoder) noexcept
{
    ComPtr<IWICMetadataQueryWriter> writer;
    RETURN_IF_FAILED(encoder->GetMetadataQueryWriter(&writer));
    // Spelled as single characters so that sizeof gives the 11 bytes the extension needs; a string
    // literal would add a terminating zero.
    static const BYTE application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // In order: sub-block length 3, sub-block id 1, the loop count as two bytes (low first), and
    // the 0 that ends the chain.
    static const BYTE data[] = {3, 1, 0, 0, 0};
    RETURN_IF_FAILED(SetBytes(writer.Get(), L"/appext/application", application, sizeof application));
    return SetBytes(writer.Get(), L"/appext/data", data, sizeof data);
}

HRESULT WriteDelay(IWICBitmapFrameEncode* frame, UINT delay) noexcept
{
    ComPtr<IWICMetadataQueryWriter> writer;
    RETURN_IF_FAILED(frame->GetMetadataQueryWriter(&writer));
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_UI2;
    // The cast loses nothing, since WriteAnimatedGif has already refused delays over 65535. The
    // unit is a hundredth of a second.
    value.uiVal = USHORT(delay);
    return writer->SetMetadataByName(L"/grctlext/Delay", &value);
}

// What stays the same for all frames of one animation. It holds references, so the quantizer and
// the index buffer must outlive it.
struct GifFrameJob {
    const GifQuantizer& quantizer;
    int width;
    int height;
    int stride;
    UINT delay;
    GifMetadata policy;
    // Overwritten by each frame, which saves an allocation per frame; the content is only
    // meaningful between Map and WritePixels.
    std::vector<BYTE>& indices;  // width * height scratch
};

// Writes one complete image: format, palette and delay are set before the pixels, and the frame is
// committed before the caller starts the next one. delayWritten tells whether this frame got its
// delay.
HRESULT WriteGifFrame(Encode& e, const GifFrameJob& job, const BYTE* pixels, bool& delayWritten) noexcept
{
    ComPtr<IWICBitmapFrameEncode> frame;
    RETURN_IF_FAILED(NewFrame(e.encoder.Get(), frame, job.width, job.height));
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
    // SetPixelFormat may replace the requested format with the nearest one the encoder has.
    // Anything but 8-bit indexed would misread the index bytes, hence the check that follows.
    RETURN_IF_FAILED(frame->SetPixelFormat(&format));
    if (!IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed))
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;

    ComPtr<IWICPalette> palette;
    RETURN_IF_FAILED(e.factory->CreatePalette(&palette));
    const auto& colors = job.quantizer.Colors();
    // InitializeCustom takes a non-const pointer, which is why the cast is there. The count is 252
    // for the cube, otherwise 1 to 256.
    RETURN_IF_FAILED(palette->InitializeCustom(const_cast<WICColor*>(colors.data()), UINT(colors.size())));
    RETURN_IF_FAILED(frame->SetPalette(palette.Get()));
    RETURN_IF_FAILED(Tolerate(WriteDelay(frame.Get(), job.delay), job.policy, delayWritten));

    // Map can throw and this function is noexcept, so an exception that got out would end the
    // process.
    try {
        job.quantizer.Map(pixels, job.width, job.height, job.stride, job.indices.data());
    } catch (const std::exception&) {
        return E_UNEXPECTED;  // a colour missing from the palette: Build and Map disagree
    }
    // Rows of indices are packed, so the row stride equals the width and the buffer size is width
    // * height.
    RETURN_IF_FAILED(
        frame->WritePixels(UINT(job.height), UINT(job.width), UINT(job.indices.size()), job.indices.data()));
    return frame->Commit();
}

bool ReadWholeFile(const std::wstring& path, std::vector<BYTE>& bytes) noexcept
{
    const win32::UniqueHandle file = win32::FileHandle(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    // The cap of 2 GB - 1 lets the size fit the single DWORD that ReadFile takes.
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF)
        return false;
    try {
        bytes.resize(size_t(size.QuadPart));
    } catch (const std::exception&) {
        return false;
    }
    DWORD got = 0;
    // An empty file counts as read; AddGifAnimationBlocks then refuses it for being shorter than
    // 13 bytes. A short read counts as a failure.
    return bytes.empty() ||
           (::ReadFile(file.get(), bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
}

// Writes beside the file first, so that a failed write leaves the old file.
bool ReplaceFile(const std::wstring& path, const std::vector<BYTE>& bytes) noexcept
{
    const std::wstring temp = path + L".part";
    {
        // The inner scope closes the handle before the file is moved. CREATE_ALWAYS overwrites a
        // temporary file left by an earlier run.
        win32::UniqueHandle file = win32::FileHandle(
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!file)
            return false;
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            // Closed by hand first: the file was opened without sharing, so it could not be
            // deleted while this handle is open.
            file.reset();
            ::DeleteFileW(temp.c_str());
            return false;
        }
    }
    if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

// A false result is no loss: the file stays as the encoder wrote it, and WriteAnimatedGif reports
// the missing blocks in its outcome.
bool CompleteGifFile(const std::wstring& path, UINT delay, bool addLoop, bool addDelay) noexcept
{
    std::vector<BYTE> gif;
    if (!ReadWholeFile(path, gif))
        return false;
    try {
        if (!AddGifAnimationBlocks(gif, delay, addLoop, addDelay))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    return ReplaceFile(path, gif);
}

// Copies n bytes at `at` when they lie inside the stream.
bool Take(const std::vector<BYTE>& in, size_t& at, size_t n, std::vector<BYTE>& out)
{
    // Written as a subtraction so that a large n cannot overflow at + n. This relies on at <=
    // in.size(), which holds because at only moves past bytes that were checked here.
    if (n > in.size() - at)
        return false;
    out.insert(out.end(), in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + n));
    at += n;
    return true;
}

// Copies a chain of data sub-blocks up to and including its 0 terminator.
bool TakeSubBlocks(const std::vector<BYTE>& in, size_t& at, std::vector<BYTE>& out)
{
    for (;;) {
        if (at >= in.size())
            return false;
        // The length byte is copied along with its n data bytes. For 2, a, b, 0 the first pass
        // copies three bytes and the second copies the terminator and stops.
        const size_t n = in[at];
        if (!Take(in, at, n + 1, out))
            return false;
        if (n == 0)
            return true;
    }
}

}  // namespace

// Rebuilds the stream block by block into a second buffer, checking each length against the input
// and inserting the missing extensions on the way.
bool AddGifAnimationBlocks(std::vector<BYTE>& gif, UINT delay, bool addLoop, bool addDelay)
{
    // 13 bytes are the 6-byte signature plus the 7-byte logical screen descriptor, the smallest
    // part that must be there before any flag is read.
    if (gif.size() < 13 || std::memcmp(gif.data(), "GIF8", 4) != 0 || (gif[4] != '7' && gif[4] != '9') ||
        gif[5] != 'a' || delay > 0xFFFF)
        return false;
    std::vector<BYTE> out;
    // 19 is the size of the loop extension; the 64th part is room for delay blocks of 8 bytes
    // each. It is only an estimate, and the vector grows if it falls short.
    out.reserve(gif.size() + 19 + gif.size() / 64);
    size_t at = 0;
    Take(gif, at, 13, out);
    out[4] = '9';
    const BYTE screenFlags = gif[10];
    // The low three bits hold the table size: 0 means 2 colours or 6 bytes, 7 means 3 << 8 = 768
    // bytes for 256 colours. The top bit says whether there is a table at all.
    if ((screenFlags & 0x80) && !Take(gif, at, size_t(3) << ((screenFlags & 7) + 1), out))
        return false;
    if (addLoop) {
        static const BYTE loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                    'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
        out.insert(out.end(), loop, loop + sizeof loop);
    }
    bool control = false;  // a graphic control extension waits for its image
    for (;;) {
        if (at >= gif.size())
            return false;
        const BYTE introducer = gif[at];
        // The trailer ends the stream; bytes after it are not copied. Running out of input before
        // a trailer is treated as malformed.
        if (introducer == 0x3B) {
            out.push_back(0x3B);
            break;
        }
        if (introducer == 0x21) {
            if (at + 1 >= gif.size())
                return false;
            control = gif[at + 1] == 0xF9;
            if (!Take(gif, at, 2, out) || !TakeSubBlocks(gif, at, out))
                return false;
            continue;
        }
        if (introducer != 0x2C)
            return false;
        if (addDelay && !control) {
            // Flags 0, then the delay with its low byte first, transparent index 0 and the
            // terminator. A delay of 300 is 0x012C and is stored as 0x2C, 0x01.
            const BYTE gce[] = {0x21, 0xF9, 4, 0, BYTE(delay & 0xFF), BYTE(delay >> 8), 0, 0};
            out.insert(out.end(), gce, gce + sizeof gce);
        }
        control = false;
        // Checked ahead of Take because the flags in the tenth byte of the image descriptor are
        // read before the descriptor is copied.
        if (at + 10 > gif.size())
            return false;
        const BYTE imageFlags = gif[at + 9];
        if (!Take(gif, at, 10, out))
            return false;
        if ((imageFlags & 0x80) && !Take(gif, at, size_t(3) << ((imageFlags & 7) + 1), out))
            return false;
        // LZW minimum code size, then the image data.
        if (!Take(gif, at, 1, out) || !TakeSubBlocks(gif, at, out))
            return false;
    }
    // The only place that changes the caller's bytes, reached after the whole stream has parsed;
    // each failure above leaves gif as it was.
    gif.swap(out);
    return true;
}

HRESULT CreateWicFactory(ComPtr<IWICImagingFactory>& factory) noexcept
{
    return ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              &factory);
}

HRESULT WritePng(const std::wstring& path,
                 int width,
                 int height,
                 const BYTE* bgr32Pixels,
                 int stride,
                 bool bottomUp) noexcept
{
    if (path.empty() || !bgr32Pixels || !ValidSize(width, height) || stride < width * 4)
        return E_INVALIDARG;

    // Declared before the frame, so on return the frame is released first, then the encoder and
    // stream, and the guard acts last.
    Encode e(path);
    RETURN_IF_FAILED(OpenEncoder(e, path, GUID_ContainerFormatPng));
    ComPtr<IWICBitmapFrameEncode> frame;
    RETURN_IF_FAILED(NewFrame(e.encoder.Get(), frame, width, height));

    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    // The encoder may rewrite format here. The row size and ConvertRow follow the answer, not the
    // request.
    RETURN_IF_FAILED(frame->SetPixelFormat(&format));
    int bytesPerPixel = 4;
    if (IsEqualGUID(format, GUID_WICPixelFormat24bppBGR))
        bytesPerPixel = 3;
    else if (!IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) &&
             !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA))
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;

    std::vector<BYTE> row;
    try {
        row.resize(size_t(width) * size_t(bytesPerPixel));
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    for (int y = 0; y < height; ++y) {
        // With height 3 and bottomUp, output rows 0, 1, 2 come from source rows 2, 1, 0, because
        // the encoder takes rows from the top down.
        const int srcRow = bottomUp ? height - 1 - y : y;
        ConvertRow(bgr32Pixels + size_t(srcRow) * size_t(stride), width, format, row.data());
        RETURN_IF_FAILED(frame->WritePixels(1, UINT(row.size()), UINT(row.size()), row.data()));
    }
    // Frame, then encoder, then stream: each commit completes what the next one depends on. The
    // guard is disarmed only after all three succeeded.
    RETURN_IF_FAILED(frame->Commit());
    RETURN_IF_FAILED(e.encoder->Commit());
    RETURN_IF_FAILED(e.stream->Commit(STGC_DEFAULT));
    e.guard.Disarm();
    return S_OK;
}

HRESULT WriteAnimatedGif(const std::wstring& path,
                         int width,
                         int height,
                         const std::vector<std::vector<BYTE>>& frames,
                         int stride,
                         UINT delayCentiseconds,
                         GifMetadata metadata,
                         GifOutcome* outcome) noexcept
{
    // Cleared before any check, so every failing return leaves an outcome that claims nothing.
    if (outcome)
        *outcome = GifOutcome();
    if (path.empty() || frames.empty() || !ValidSize(width, height) || stride < width * 4 ||
        delayCentiseconds > 0xFFFF)
        return E_INVALIDARG;
    // The last row need not carry its padding. Width 10, height 2 and stride 48 need 48 + 40 = 88
    // bytes, not 96.
    const size_t needed = size_t(stride) * size_t(height - 1) + size_t(width) * 4;
    for (const auto& frame : frames) {
        if (frame.size() < needed)
            return E_INVALIDARG;
    }

    // Colours and scratch memory are prepared before the file is opened, so running out of memory
    // here does not touch an existing file.
    GifQuantizer quantizer;
    std::vector<BYTE> indices;
    try {
        quantizer.Build(frames, width, height, stride);
        indices.resize(size_t(width) * size_t(height));
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }

    Encode e(path);
    RETURN_IF_FAILED(OpenEncoder(e, path, GUID_ContainerFormatGif));
    GifOutcome done;
    RETURN_IF_FAILED(Tolerate(WriteLoopExtension(e.encoder.Get()), metadata, done.loopWritten));

    const GifFrameJob job = {quantizer, width, height, stride, delayCentiseconds, metadata, indices};
    // Starts true and is combined with each frame's result, so a single frame without a delay
    // makes it false.
    done.delayWritten = true;
    for (const auto& frame : frames) {
        bool delayWritten = false;
        RETURN_IF_FAILED(WriteGifFrame(e, job, frame.data(), delayWritten));
        done.delayWritten = done.delayWritten && delayWritten;
    }
    RETURN_IF_FAILED(e.encoder->Commit());
    RETURN_IF_FAILED(e.stream->Commit(STGC_DEFAULT));
    e.guard.Disarm();
    // The file is closed before it is read back for the missing blocks.
    e.encoder.Reset();
    e.stream.Reset();
    // Only the blocks reported missing are requested. The guard is already disarmed, so if
    // completing fails the call still returns S_OK and keeps the file, with the outcome showing
    // what is absent.
    if (metadata == GifMetadata::BestEffort && (!done.delayWritten || !done.loopWritten) &&
        CompleteGifFile(path, delayCentiseconds, !done.loopWritten, !done.delayWritten)) {
        done.addedToFile = true;
        done.delayWritten = done.loopWritten = true;
    }
    if (outcome)
        *outcome = done;
    return S_OK;
}

HRESULT ReadPng(const std::wstring& path, int& width, int& height, std::vector<BYTE>& bgra) noexcept
{
    if (path.empty())
        return E_INVALIDARG;
    ComPtr<IWICImagingFactory> factory;
    RETURN_IF_FAILED(CreateWicFactory(factory));
    ComPtr<IWICBitmapDecoder> decoder;
    RETURN_IF_FAILED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                        WICDecodeMetadataCacheOnDemand, &decoder));
    ComPtr<IWICBitmapFrameDecode> frame;
    RETURN_IF_FAILED(decoder->GetFrame(0, &frame));
    UINT w = 0, h = 0;
    RETURN_IF_FAILED(frame->GetSize(&w, &h));
    // The bounds also make the later casts to int and the size w * h * 4, at most 1,073,741,824,
    // fit their types.
    if (w == 0 || h == 0 || w > UINT(kMaxSide) || h > UINT(kMaxSide))
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;

    ComPtr<IWICFormatConverter> converter;
    RETURN_IF_FAILED(factory->CreateFormatConverter(&converter));
    // Converts whatever the file stores to 32bpp BGRA, so callers handle a single layout.
    RETURN_IF_FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                           nullptr, 0.0, WICBitmapPaletteTypeCustom));
    std::vector<BYTE> pixels;
    try {
        pixels.resize(size_t(w) * size_t(h) * 4);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    RETURN_IF_FAILED(converter->CopyPixels(nullptr, w * 4, UINT(pixels.size()), pixels.data()));
    // Outputs are assigned after the last step that can fail, and the swap cannot throw.
    width = int(w);
    height = int(h);
    bgra.swap(pixels);
    return S_OK;
}

}  // namespace demo
