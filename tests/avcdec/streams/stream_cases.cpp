/*
 * Assembles the full list of whole-stream test cases, each naming where its stream comes from,
 * what its MD5s are checked against and how it is decoded. Conformance streams are named by their
 * directory paths and become test labels through stream_label. Encoder runs are rows of x264
 * options that encoded turns into cases, adding a prefix for each table. stream_cases appends
 * conformance, encoded, built and worker cases in that order, with labels and suffixes chosen so
 * that no two case names match. runs_threads marks the cases that decode on threads.
 */
#include "tests/avcdec/streams/stream_cases.h"

#include <cctype>

#include "tests/avcdec/streams/built_streams.h"

namespace streamtest {

// Both the plain/SIMD conformance cases and the worker cases take this list together with
// kHighStreams.
const std::vector<std::string> kBaselineMainStreams = {
    "jvt-avc-v1/BA1_FT_C",    "jvt-avc-v1/BA1_Sony_D",     "jvt-avc-v1/BAMQ1_JVC_C",    "jvt-avc-v1/BAMQ2_JVC_C",
    "jvt-avc-v1/BANM_MW_D",   "jvt-avc-v1/BASQP1_Sony_C",  "jvt-avc-v1/BA_MW_D",        "jvt-avc-v1/CI1_FT_B",
    "jvt-avc-v1/CI_MW_D",     "jvt-avc-v1/CVFC1_Sony_C",   "jvt-avc-v1/CVPCMNL1_SVA_C", "jvt-avc-v1/LS_SVA_D",
    "jvt-avc-v1/MIDR_MW_D",   "jvt-avc-v1/MPS_MW_A",       "jvt-avc-v1/MR1_BT_A",       "jvt-avc-v1/MR1_MW_A",
    "jvt-avc-v1/MR2_MW_A",    "jvt-avc-v1/MR2_TANDBERG_E", "jvt-avc-v1/NL1_Sony_D",     "jvt-avc-v1/NLMQ1_JVC_C",
    "jvt-avc-v1/NLMQ2_JVC_C", "jvt-avc-v1/NRF_MW_E",       "jvt-avc-v1/SVA_BA1_B",      "jvt-avc-v1/SVA_BA2_D",
    "jvt-avc-v1/SVA_Base_B",  "jvt-avc-v1/SVA_CL1_E",      "jvt-avc-v1/SVA_FM1_E",      "jvt-avc-v1/SVA_NL1_B",
    "jvt-avc-v1/SVA_NL2_E",
};

// CAVLC and CABAC; 8x8 transform, scaling matrices, field pictures, MBAFF.
const std::vector<std::string> kHighStreams = {
    "frext-ip/FRExt1_Panasonic_ip",
    "frext-ip/FRExt3_Panasonic_ip",
    "frext-ip/FRExt_MMCO4_Sony_B_ip",
    "frext-ip/Freh12_B_ip",
    "frext-ip/Freh1_B_ip",
    "frext-ip/Freh2_B_ip",
    "frext-ip/Freh7_B_ip",
    "frext-ip/HCAFF1_HHI_ip",
    "frext-ip/HCAFR1_HHI_ip",
    "frext-ip/HCAFR2_HHI_ip",
    "frext-ip/HCAFR3_HHI_ip",
    "frext-ip/HCAFR4_HHI_ip",
    "frext-ip/HPCADQ_BRCM_B_ip",
    "frext-ip/HPCAFLNL_BRCM_C_ip",
    "frext-ip/HPCAFL_BRCM_C_ip",
    "frext-ip/HPCALQ_BRCM_B_ip",
    "frext-ip/HPCANL_BRCM_C_ip",
    "frext-ip/HPCAQ2LQ_BRCM_B_ip",
    "frext-ip/HPCA_BRCM_C_ip",
    "frext-ip/HPCVFLNL_BRCM_A_ip",
    "frext-ip/HPCVFL_BRCM_A_ip",
    "frext-ip/HPCVNL_BRCM_A_ip",
    "frext-ip/HPCV_BRCM_A_ip",
    "frext-ip/freh10_ip",
    "frext-ip/freh11_ip",
    "frext-ip/freh3_ip",
    "frext-ip/freh4_ip",
    "frext-ip/freh6_ip",
    "frext-ip/freh8_ip",
    "frext-ip/freh9_ip",
};

// These streams are only expected to be refused; no picture of theirs is compared.
const std::vector<std::string> kMonochromeStreams = {"frext-ip/HPCAMOLQ_BRCM_B_ip", "frext-ip/HPCVMOLQ_BRCM_B_ip"};

namespace {

// "dir/NAME-1" -> "NAME_1": a test name from a conformance stream's name.
std::string stream_label(const std::string& relative) {
  // With no '/' in the name, find returns npos, and npos + 1 wraps to 0, so the whole name is
  // kept; "jvt-avc-v1/BA1_FT_C" gives "BA1_FT_C".
  std::string name = relative.substr(relative.find('/') + 1);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// x264 runs: P pictures only, no weighted prediction (the decoder's scope).
#define P_ONLY "--bframes 0 --weightp 0 "
// P_ONLY ends in a space so that the next option can follow it directly; ALL_PARTITIONS starts
// with one because it is appended after a row's own options.
#define CAVLC P_ONLY "--no-cabac "
// Every partition and a wide motion search, so that vectors reach past the picture edges.
#define ALL_PARTITIONS " --bframes 0 --weightp 0 --partitions all --me umh --merange 48 --subme 7 --keyint 250"

// name is the end of the test name after the table's prefix; width, height and frames size the
// source clip, and the frame count is also what ffmpeg must decode from the stream.
struct EncodedRow {
  const char* name;
  int width;
  int height;
  int frames;
  const char* options;  // MATRIX / INTRA_MATRIX stand for a custom matrix file
};

// CABAC P streams.
const EncodedRow kCabacRows[] = {
    {"main", 352, 288, 10, P_ONLY "--profile main --ref 3"},
    {"high", 352, 288, 10, P_ONLY "--profile high --no-8x8dct --ref 3"},
    {"high_8x8dct", 352, 288, 10, P_ONLY "--profile high --8x8dct --ref 3"},
    {"cqm_jvt", 352, 288, 8, P_ONLY "--profile high --8x8dct --cqm jvt"},
    {"cqm_file", 352, 288, 8, P_ONLY "--profile high --8x8dct --cqmfile MATRIX"},
    {"ref16", 352, 288, 24, P_ONLY "--profile high --8x8dct --ref 16"},
    {"slices4", 352, 288, 8, P_ONLY "--profile high --8x8dct --slices 4"},
    {"fake_interlaced", 352, 288, 8, P_ONLY "--profile high --8x8dct --fake-interlaced"},
    {"low_qp", 352, 288, 6, P_ONLY "--profile high --8x8dct --qp 4"},
    {"hd_1920x1080", 1920, 1080, 3, P_ONLY "--profile high --8x8dct --ref 2"},
};

// CAVLC P streams: slices, many references, larger sizes.
const EncodedRow kCavlcRows[] = {
    {"slices4", 352, 288, 8, CAVLC "--slices 4"},
    {"slice_max_size", 352, 288, 6, CAVLC "--slice-max-size 600"},
    {"ref4", 352, 288, 16, CAVLC "--ref 4"},
    {"ref16", 352, 288, 24, CAVLC "--ref 16"},
    {"baseline_ref4", 352, 288, 12, CAVLC "--profile baseline --ref 4"},
    {"d1_704x576", 704, 576, 8, CAVLC "--ref 3"},
    {"hd_1920x1080", 1920, 1080, 3, CAVLC "--ref 2"},
};

// Intra-only streams: both entropy coders, 8x8 transform, matrices, extreme QPs, deblocking offsets.
const EncodedRow kIntraRows[] = {
    {"baseline_cif", 352, 288, 3, "--profile baseline --keyint 1 --no-deblock"},
    {"high_8x8dct", 352, 288, 3, "--profile high --no-cabac --8x8dct --keyint 1 --no-deblock"},
    {"high_cqm_jvt", 352, 288, 2, "--profile high --no-cabac --8x8dct --cqm jvt --keyint 1 --no-deblock"},
    {"high_cqm_file", 352, 288, 2, "--profile high --no-cabac --8x8dct --cqmfile INTRA_MATRIX --keyint 1 --no-deblock"},
    {"qp1", 352, 288, 2, "--profile high --no-cabac --8x8dct --qp 1 --keyint 1 --no-deblock"},
    {"qp51", 352, 288, 2, "--profile high --no-cabac --8x8dct --qp 51 --keyint 1 --no-deblock"},
    {"full_hd", 1920, 1080, 1, "--profile high --no-cabac --8x8dct --keyint 1 --no-deblock"},
    {"deblock_m3_2", 352, 288, 3, "--profile high --no-cabac --8x8dct --keyint 1 --deblock -3:2"},
    {"deblock_2_m1", 352, 288, 3, "--profile baseline --keyint 1 --deblock 2:-1 --qp 36"},
    {"cabac_8x8dct", 352, 288, 3, "--profile high --8x8dct --keyint 1 --no-deblock"},
    {"cabac_deblock_cqm", 352, 288, 3, "--profile high --8x8dct --cqm jvt --keyint 1 --deblock 1:1"},
    {"cabac_qp1", 352, 288, 2, "--profile high --8x8dct --qp 1 --keyint 1"},
};

// P streams on a scrolling clip: every partition shape, up to 16 references,
// several slices, cropped sizes.
const EncodedRow kScrollingPRows[] = {
    {"baseline", 176, 144, 8, "--profile baseline --ref 4" ALL_PARTITIONS},
    {"high_cavlc_8x8dct", 200, 120, 8, "--profile high --no-cabac --8x8dct --ref 4" ALL_PARTITIONS},
    {"cavlc_slices_16_refs", 208, 160, 20, "--profile high --no-cabac --8x8dct --ref 16 --slices 4" ALL_PARTITIONS},
    {"cabac", 200, 120, 8, "--profile high --8x8dct --ref 3" ALL_PARTITIONS},
    {"cabac_no_deblock", 176, 144, 6, "--profile main --ref 2 --no-deblock" ALL_PARTITIONS},
    {"cavlc_704x576_slices", 704, 576, 5, "--profile high --no-cabac --8x8dct --ref 4 --slices 3" ALL_PARTITIONS},
    {"cavlc_1920x1080", 1920, 1080, 3, "--profile high --no-cabac --8x8dct --ref 16" ALL_PARTITIONS},
};

// Multi-slice streams for the slice workers.
const EncodedRow kMultiSliceRows[] = {
    {"cavlc_slices4", 352, 288, 8, P_ONLY "--no-cabac --slices 4"},
    {"cavlc_slice_max_size", 352, 288, 6, P_ONLY "--no-cabac --slice-max-size 600"},
    {"cabac_slices4", 352, 288, 8, P_ONLY "--profile high --8x8dct --slices 4"},
    {"cabac_slices9_ref3", 352, 288, 8, P_ONLY "--profile high --8x8dct --slices 9 --ref 3"},
};

// A stream whose sequence set is replaced midway (same identifier, 3 reference frames
// instead of 1) by a part made from another clip.
const EncodedRow kReplacedSetsRow = {"sequence_set_replaced", 352, 288, 10, P_ONLY "--ref 1"};
// The second part's options; the first part's 1 reference frame against these 3 is what makes the
// replaced set differ.
const char* const kReplacingPart = P_ONLY "--ref 3";

// Slices not filtered across each other: the workers' pictures equal the reference decode.
const EncodedRow kUnfilteredSlicesRow = {"slices4_no_deblock", 352, 288, 8,
                                         P_ONLY "--profile high --8x8dct --slices 4 --no-deblock"};

#undef ALL_PARTITIONS
#undef CAVLC
#undef P_ONLY

// Example: prefix "cabac_" and row "main" give the case "cabac_main"; the prefixes keep rows of
// the same name in different tables, such as "slices4", apart.
StreamCase encoded(const std::string& prefix, const EncodedRow& row, Oracle oracle, Decode decode,
                   Clip clip = Clip::kTestPattern) {
  return {prefix + row.name, Source::kX264, row.options, oracle, decode, {row.width, row.height, row.frames, clip}};
}

void add_conformance_cases(std::vector<StreamCase>& cases) {
  std::vector<std::string> streams = kBaselineMainStreams;
  // High-profile streams are appended after the Baseline and Main ones, so the case order follows
  // that of the two lists.
  streams.insert(streams.end(), kHighStreams.begin(), kHighStreams.end());
  for (const std::string& s : streams) {
    cases.push_back({stream_label(s) + "_plain", Source::kConformance, s, Oracle::kReferenceMd5, Decode::kPlain});
    // Each conformance stream yields two cases that differ only in the kernels, told apart by the
    // _plain and _simd suffixes.
    cases.push_back({stream_label(s) + "_simd", Source::kConformance, s, Oracle::kReferenceMd5, Decode::kSimd});
  }
  for (const std::string& s : kMonochromeStreams) {
    // The Decode value has no effect here, because the runner returns after the refusal check for
    // these cases.
    cases.push_back({stream_label(s) + "_refused", Source::kConformance, s, Oracle::kFormatRefused, Decode::kSimd});
  }
}

void add_encoded_cases(std::vector<StreamCase>& cases) {
  for (const EncodedRow& row : kCabacRows)
    cases.push_back(encoded("cabac_", row, Oracle::kFfmpeg, Decode::kPlainAndSimd));
  for (const EncodedRow& row : kCavlcRows)
    cases.push_back(encoded("cavlc_", row, Oracle::kFfmpeg, Decode::kPlainAndSimd));
  for (const EncodedRow& row : kIntraRows)
    cases.push_back(encoded("intra_", row, Oracle::kFfmpeg, Decode::kPlainAndSimd));
  for (const EncodedRow& row : kScrollingPRows)
    cases.push_back(encoded("p_", row, Oracle::kFfmpeg, Decode::kPlainAndSimd, Clip::kScrolling));
  // cabac_init_idc 1 and 2: the x264 command line always writes 0, ffmpeg's
  // libx264 wrapper passes the parameter through.
  for (int idc : {1, 2}) {
    // Names come out as "cabac_init_idc1" and "cabac_init_idc2".
    StreamCase c{"cabac_init_idc" + std::to_string(idc),
                 Source::kLibx264,
                 "-profile:v high -x264-params cabac-idc=" + std::to_string(idc) + ":bframes=0:weightp=0:ref=3",
                 Oracle::kFfmpeg,
                 Decode::kPlainAndSimd,
                 {352, 288, 10, Clip::kTestPattern}};
    // A value of 0 or more makes the runner check that every P slice of the stream carries exactly
    // this value.
    c.cabac_init_idc = idc;
    cases.push_back(c);
  }
  // The decoder tool, without the video control's limits, decodes both parts.
  StreamCase replaced = encoded("x264_", kReplacedSetsRow, Oracle::kFfmpeg, Decode::kTool);
  replaced.second_part = kReplacingPart;
  cases.push_back(replaced);
}

void add_built_cases(std::vector<StreamCase>& cases) {
  for (const std::string& name : built_stream_names())
    cases.push_back({"built_" + name, Source::kBuilt, name, Oracle::kFfmpeg, Decode::kPlainAndSimd});
}

void add_worker_cases(std::vector<StreamCase>& cases) {
  std::vector<std::string> streams = kBaselineMainStreams;
  streams.insert(streams.end(), kHighStreams.begin(), kHighStreams.end());
  for (const std::string& s : streams)
    cases.push_back({stream_label(s), Source::kConformance, s, Oracle::kSingleThreaded, Decode::kWorkers});
  for (const EncodedRow& row : kMultiSliceRows)
    cases.push_back(encoded("x264_", row, Oracle::kSingleThreaded, Decode::kWorkers));
  // Slices that are not filtered across each other decode exactly on the workers.
  cases.push_back(
      {"SVA_CL1_E_reference", Source::kConformance, "jvt-avc-v1/SVA_CL1_E", Oracle::kReferenceMd5, Decode::kWorkers});
  // Same idea with an x264 stream, checked against ffmpeg.
  cases.push_back(encoded("x264_", kUnfilteredSlicesRow, Oracle::kFfmpeg, Decode::kWorkers));
  cases.push_back({"SVA_CL1_E_tool_threads", Source::kConformance, "jvt-avc-v1/SVA_CL1_E", Oracle::kReferenceMd5,
                   Decode::kToolThreads});
}

}  // namespace

// The order of the add_ calls fixes the order of the cases.
std::vector<StreamCase> stream_cases() {
  std::vector<StreamCase> cases;
  add_conformance_cases(cases);
  add_encoded_cases(cases);
  add_built_cases(cases);
  add_worker_cases(cases);
  return cases;
}

// Decode::kTool runs the tool without --threads and so does not count as threaded.
bool runs_threads(const StreamCase& c) { return c.decode == Decode::kWorkers || c.decode == Decode::kToolThreads; }

}  // namespace streamtest
