#include "exam/stitchcommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "exam/examset.h"

namespace {

enum : int { kWritten = 0, kNotAligned = 1, kBadInput = 2 };

constexpr const char* kUsage = "usage: plavex stitch [--no-align] [--json] -o OUT.dcm IN1.dcm IN2.dcm [IN3.dcm]\n";

struct StitchOptions {
    bool bAlign = true;
    bool bJson = false;
    std::string strOutput;
    std::vector<std::string> inputs;
};

bool Parse(const std::vector<std::string>& args, StitchOptions* options, std::string* error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--no-align") {
            options->bAlign = false;
        } else if (a == "--json") {
            options->bJson = true;
        } else if (a == "-o") {
            if (++i == args.size()) {
                *error = "-o needs the output file";
                return false;
            }
            options->strOutput = args[i];
        } else if (!a.empty() && a[0] == '-') {
            *error = "unknown option \"" + a + "\"";
            return false;
        } else {
            options->inputs.push_back(a);
        }
    }
    if (options->strOutput.empty()) {
        *error = "no output file (-o OUT.dcm)";
        return false;
    }
    if (options->inputs.size() < 2 || options->inputs.size() > 3) {
        *error = "2 or 3 input files are needed, not " + std::to_string(options->inputs.size());
        return false;
    }
    return true;
}

struct Outcome {
    int nExit = kWritten;
    std::string strError;
    const ExamSet* pSet = nullptr;
    bool bWritten = false;
};

// The proposal's seams; when it found no placement, each neighbouring pair as laid out.
std::vector<ExamSeam> ReportedSeams(const ExamSet& set)
{
    if (set.GetProposal().bPlaced)
        return set.GetProposal().seams;
    std::vector<ExamSeam> seams;
    for (int id = 0; id + 1 < set.GetCount(); ++id)
        seams.push_back({id, id + 1, 0, false});
    return seams;
}

const char* Verdict(const ExamSet& set, const ExamSeam& seam)
{
    return seam.bConfident ? "confident" : set.GetProposal().bPlaced ? "uncertain" : "not found";
}

void Report(const StitchOptions& options, const Outcome& outcome)
{
    const ExamSet* set = outcome.pSet;
    if (options.bJson) {
        QJsonObject json;
        json["exit"] = outcome.nExit;
        if (!outcome.strError.empty())
            json["error"] = QString::fromStdString(outcome.strError);
        if (set) {
            QJsonArray order, offsets;
            for (int id = 0; id < set->GetCount(); ++id) {
                order.append(QString::fromStdString(set->GetImage(id).info.strPath));
                const ExamPlacement p = set->GetPlacement(id);
                const ExamPlacement top = set->GetPlacement(0);
                offsets.append(QJsonArray{p.x - top.x, p.y - top.y});
            }
            json["order"] = order;
            json["offsets"] = offsets;
            json["confidence"] = set->GetProposal().dConfidence;
            json["confident"] = set->GetProposal().bConfident;
            QJsonArray seams;
            for (const ExamSeam& seam : ReportedSeams(*set)) {
                const ExamPlacement upper = set->GetPlacement(seam.nUpperId);
                const ExamPlacement lower = set->GetPlacement(seam.nLowerId);
                seams.append(QJsonObject{{"offset", QJsonArray{lower.x - upper.x, lower.y - upper.y}},
                                         {"score", seam.dScore},
                                         {"verdict", Verdict(*set, seam)}});
            }
            json["seams"] = seams;
            json["aligned"] = options.bAlign;
        }
        json["output"] = QString::fromStdString(options.strOutput);
        json["written"] = outcome.bWritten;
        std::printf("%s\n", QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
        return;
    }
    if (!outcome.strError.empty())
        std::fprintf(stderr, "plavex stitch: %s\n", outcome.strError.c_str());
    if (!set)
        return;
    std::printf("order (top to bottom):");
    for (int id = 0; id < set->GetCount(); ++id)
        std::printf(" %s", set->GetImage(id).info.strPath.c_str());
    std::printf("\n%s\n", set->DerivationText().c_str());
    if (options.bAlign) {
        const std::vector<ExamSeam> seams = ReportedSeams(*set);
        for (size_t k = 0; k < seams.size(); ++k) {
            const ExamPlacement upper = set->GetPlacement(seams[k].nUpperId);
            const ExamPlacement lower = set->GetPlacement(seams[k].nLowerId);
            std::printf("seam %zu: offset %d,%d, score %.3f (%s)\n", k + 1, lower.x - upper.x, lower.y - upper.y,
                        seams[k].dScore, Verdict(*set, seams[k]));
        }
        std::printf("confidence: %.3f (%s)\n", set->GetProposal().dConfidence,
                    set->GetProposal().bConfident ? "confident" : "not confident");
    }
    else
        std::printf("alignment: off, images one under the other\n");
    if (outcome.bWritten)
        std::printf("written: %s\n", options.strOutput.c_str());
}

}  // namespace

int RunStitchCommand(const std::vector<std::string>& args)
{
    StitchOptions options;
    Outcome outcome;
    std::string usageError;
    if (!Parse(args, &options, &usageError)) {
        outcome.nExit = kBadInput;
        outcome.strError = usageError;
        Report(options, outcome);
        std::fputs(kUsage, stderr);
        return kBadInput;
    }
    ExamSet set;
    if (!set.Load(options.inputs, options.bAlign, &outcome.strError)) {
        outcome.nExit = kBadInput;
        Report(options, outcome);
        return kBadInput;
    }
    outcome.pSet = &set;
    if (options.bAlign && !set.GetProposal().bConfident) {
        outcome.nExit = kNotAligned;
        outcome.strError = "No automatic alignment found; nothing written (--no-align stitches one under the other)";
        Report(options, outcome);
        return kNotAligned;
    }
    if (!set.Save(options.strOutput, ExamSet::NewInstanceUID(), &outcome.strError)) {
        outcome.nExit = kBadInput;
        Report(options, outcome);
        return kBadInput;
    }
    outcome.bWritten = true;
    Report(options, outcome);
    return kWritten;
}
