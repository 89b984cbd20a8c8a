/*
 * Checks the gate that compares a disc image with the required one, first by the fingerprint of
 * its track layout and then by the SHA-256 of its contents. The fixture writes a small .cue and
 * .bin game, and some tests repack its bytes as a CHD. Expected digests are computed from those
 * bytes or from a hand-written text. Call counters in the fake hash provider and the fake CHD
 * reader show how much work a check did, and their failure switches have to be turned off again
 * after use.
 */
#include "setup/disc/disc_content.h"

#include "disc_test_support.h"
#include "fakes/devices/fake_chd_read.h"
#include "fakes/devices/fake_hash_provider.h"
#include "runtime/devices/digest.h"
#include "runtime/devices/disc/chd_writer.h"

using namespace disc_test;
using namespace QuelvaronV4;

namespace {

constexpr char kLayoutUnreadable[] =
    "Cannot verify the required original disc layout. Select the original supported disc image.";
constexpr char kLayoutMismatch[] =
    "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.";
// Only the start of the message: the digest found in the image is appended.
constexpr char kDigestMismatch[] =
    "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: ";

std::string hex(const uint8_t d[32]) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    // The high half of the byte comes first, so 0xAB gives "ab".
    for (int i = 0; i < 32; ++i) s += {kHex[d[i] >> 4], kHex[d[i] & 15]};
    return s;
}

std::string sha_of(const std::string& text) {
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    return hex(d);
}

std::string sha_of(const std::vector<uint8_t>& bytes) {
    uint8_t d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    return hex(d);
}

std::string upper(std::string s) {
    // toupper is undefined for most negative values, which a plain char can hold, hence the cast.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class DiscContent : public DiscTest {
  protected:
    fs::path cue;
    std::vector<uint8_t> bin;
    // The layout text of the one-track, 32-sector game disc, written out by hand.
    const std::string layout =
        sha_of(std::string("quelvaron-toc-v1\ntracks=1\nleadout=32\nt=1,a=0,start=0,pregap=0\n"));
    void SetUp() override {
        DiscTest::SetUp();
        cue = write_game(dir / "game", "Velk", "SLUS_012.34");
        bin = file_bytes(dir / "game" / "Velk.bin");
        // The failure mode belongs to the provider and not to this object, so one left by an
        // earlier test is cleared here.
        fake_hash_provider_fail(FakeHashFailure::kNone);
    }
    bool matches(const fs::path& image, const std::vector<std::string>& digests,
                 const std::vector<std::string>& fps, std::string* error) {
        return required_disc_content_matches(image, digests, error, fps);
    }
};

TEST_F(DiscContent, EmptyListsAcceptAnythingWithoutReading) {
    // The counter may already stand above zero, so only the difference says anything. With both
    // lists empty a missing image passes, and even the error text stays as it was.
    const int hashes = fake_hash_provider_calls();
    std::string error = "untouched";
    EXPECT_TRUE(matches(dir / "missing.cue", {}, {}, &error));
    EXPECT_TRUE(required_original_disc_matches(dir / "missing.cue", &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(fake_hash_provider_calls(), hashes);
}

TEST_F(DiscContent, LayoutFingerprintIsTheTocTextDigest) {
    std::string error;
    // One match anywhere in the list is enough; the wrong first entry does no harm.
    EXPECT_TRUE(matches(cue, {}, {"0000", layout}, &error)) << error;
    // A .bin picked beside its .cue is judged by the .cue's layout.
    EXPECT_TRUE(matches(dir / "game" / "Velk.bin", {}, {layout}, &error)) << error;
    // The comparison is exact: an upper-case entry never matches.
    EXPECT_FALSE(matches(cue, {}, {upper(layout)}, &error));
    EXPECT_EQ(error, kLayoutMismatch);
    // The same digest the disc identity reports.
    EXPECT_EQ(identify_disc(cue, "", 0, false, false, nullptr).toc_fingerprint, layout);
}

TEST_F(DiscContent, LayoutOfAnImageWithoutVolumeDescriptorCannotBeVerified) {
    std::string error;
    // A digest is listed too, yet the layout error is the one reported, since the layout is
    // checked first.
    for (const fs::path& image : {write_blank(dir.path(), "blank.bin"), dir / "missing.cue", fs::path()}) {
        error.clear();
        EXPECT_FALSE(matches(image, {"ab"}, {layout}, &error)) << image;
        EXPECT_EQ(error, kLayoutUnreadable);
    }
    EXPECT_FALSE(matches(cue, {}, {"x"}, nullptr));  // no text wanted: only the answer
}

TEST_F(DiscContent, DigestChecksTheDataFileAfterTheLayout) {
    const std::string digest = sha_of(bin);
    std::string error;
    EXPECT_TRUE(matches(cue, {digest}, {layout}, &error)) << error;
    EXPECT_TRUE(matches(dir / "game" / "Velk.bin", {"00", digest}, {}, &error)) << error;
    // Digests are compared exactly as well, and the message shows the lower-case digest that was
    // found.
    EXPECT_FALSE(matches(cue, {upper(digest)}, {layout}, &error));
    EXPECT_EQ(error, kDigestMismatch + digest);
    // A wrong layout is reported even when the digest would match.
    EXPECT_FALSE(matches(cue, {digest}, {"0"}, &error));
    EXPECT_EQ(error, kLayoutMismatch);
    EXPECT_FALSE(matches(fs::path(), {digest}, {}, &error));
    EXPECT_EQ(error, "Cannot verify the required original disc. Select the original supported disc image.");
}

TEST_F(DiscContent, DigestIsComputedOnlyWhenDigestsAreListed) {
    const int before = fake_hash_provider_calls();
    EXPECT_TRUE(matches(cue, {}, {layout}, nullptr));
    EXPECT_EQ(fake_hash_provider_calls(), before);
    EXPECT_TRUE(matches(cue, {sha_of(bin)}, {layout}, nullptr));
    // One more computation, for the data file; comparing the layout adds none to this count.
    EXPECT_EQ(fake_hash_provider_calls(), before + 1);
}

TEST_F(DiscContent, ChdDigestCoversRawSectorsButShareTheLayout) {
    const fs::path chd = dir / "game.chd";
    write_chd(chd, {ChdTrack{"MODE2_RAW", bin}});
    std::string digest;
    ASSERT_TRUE(disc_content_sha256(chd, digest));
    EXPECT_EQ(digest, sha_of(bin));  // one data track: the raw sectors are the .bin's bytes
    std::string bin_digest;
    ASSERT_TRUE(disc_content_sha256(cue, bin_digest));
    EXPECT_EQ(bin_digest, digest);

    // With an audio track the .cue's digest covers only its data file, the .chd the whole disc.
    const std::vector<TrackImage> tracks = standard_tracks(10);
    fs::create_directories(dir / "multi");
    const MultiFileDisc multi = write_multi_file_cue(dir / "multi", "Two", tracks);
    // The same two tracks packed as one CHD, so the layouts must agree although the content
    // digests do not.
    write_chd(dir / "two.chd", {ChdTrack{"MODE2_RAW", tracks[0].raw}, ChdTrack{"AUDIO", tracks[1].raw}});
    std::string multi_cue, multi_chd;
    ASSERT_TRUE(disc_content_sha256(multi.cue, multi_cue));
    ASSERT_TRUE(disc_content_sha256(dir / "two.chd", multi_chd));
    EXPECT_EQ(multi_cue, sha_of(tracks[0].raw));
    EXPECT_NE(multi_cue, multi_chd);
    const std::string fp = identify_disc(multi.cue, "", 0, false, false, nullptr).toc_fingerprint;
    std::string error;
    EXPECT_TRUE(matches(multi.cue, {}, {fp}, &error)) << error;
    EXPECT_TRUE(matches(dir / "two.chd", {}, {fp}, &error)) << error;
}

TEST_F(DiscContent, ChdLayoutCheckReadsOneHunk) {
    const fs::path chd = dir / "game.chd";
    write_chd(chd, {ChdTrack{"MODE2_RAW", bin}});  // 32 sectors, 8 per hunk
    fake_chd_read_reset();
    EXPECT_TRUE(matches(chd, {}, {layout}, nullptr));
    // Sector 16 lies in hunk 16 / 8 = 2, so the hunks before it need no reading.
    EXPECT_EQ(fake_chd_read_calls(), 1);  // the hunk holding sector 16
    fake_chd_read_reset();
    std::string digest;
    ASSERT_TRUE(disc_content_sha256(chd, digest));
    // The 32 sectors fill 32 / 8 = 4 hunks, and the digest reads the one from the opening step
    // again.
    EXPECT_EQ(fake_chd_read_calls(), 1 + 4);  // opening it, then every hunk of the disc
}

TEST_F(DiscContent, DigestErrorsNameTheFile) {
    std::string digest = "stale", error;
    // An empty path is no error here: the call succeeds and clears the stale digest, so a caller
    // has to test the text as well as the answer. The gate does refuse an empty path when digests
    // are listed.
    EXPECT_TRUE(disc_content_sha256(fs::path(), digest, &error));
    EXPECT_EQ(digest, "");

    EXPECT_FALSE(disc_content_sha256(dir / "none.iso", digest, &error));
    EXPECT_EQ(error, "cannot fingerprint image: " + (dir / "none.iso").string());

    // This file can be read but is no CHD, which gives another message than a file that is
    // missing.
    write_text(dir / "bad.chd", "not a chd");
    EXPECT_FALSE(disc_content_sha256(dir / "bad.chd", digest, &error));
    EXPECT_EQ(error, "cannot decode image fingerprint: " + (dir / "bad.chd").string());

    const fs::path chd = dir / "game.chd";
    write_chd(chd, {ChdTrack{"MODE2_RAW", bin}});
    // The container itself is valid and only reading its sectors fails, which has a third message.
    // The 0 below switches the failures off again.
    fake_chd_read_fail_next(100);
    EXPECT_FALSE(disc_content_sha256(chd, digest, &error));
    fake_chd_read_fail_next(0);
    EXPECT_EQ(error, "cannot finish decoding image fingerprint: " + chd.string());

    // A failing provider does not fail the digest: the result still equals the one computed from
    // the .bin bytes.
    fake_hash_provider_fail(FakeHashFailure::kFailUpdate);
    EXPECT_TRUE(disc_content_sha256(cue, digest, &error));  // the portable code takes over
    fake_hash_provider_fail(FakeHashFailure::kNone);
    EXPECT_EQ(digest, sha_of(bin));

    // The digest text with the reason when the digest cannot be computed.
    EXPECT_FALSE(matches(dir / "none.iso", {"ab"}, {}, &error));
    EXPECT_EQ(error, "Cannot verify the required original disc. cannot fingerprint image: " +
                         (dir / "none.iso").string());
}

}  // namespace
