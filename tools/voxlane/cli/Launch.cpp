/*
 * Takes one command from checked options to its exit code. What can be bad usage (the platform,
 * the device rules, the log file, the settings, the report file) is tried first and thrown as
 * UsageError, so no step has run by then. Then a ConsoleRunner runs the steps, or a ConsoleShell
 * drives that runner, while the signal handlers can interrupt either. Afterwards the report is
 * written, and write errors gathered from the outputs can turn a success into a failure.
 */
#include "cli/Launch.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "cli/Platform.h"
#include "output/JsonOutput.h"
#include "output/Log.h"
#include "output/TextOutput.h"
#include "report/Writer.h"
#include "run/Runner.h"
#include "run/Signals.h"
#include "shell/Shell.h"
#include "shell/Terminal.h"
#include "text/Text.h"

namespace Console {

namespace {

// The devices --device names must be devices the run uses (pUsed; null: any, as in the shell).
void CheckDeviceRules(const CliOptions& options, const RunConfig& config, const std::set<std::string>* pUsed) {
    if (pUsed == nullptr) return;
    for (size_t i = 0; i < config.lstBehavior.size(); ++i) {
        const std::string& strDevice = config.lstBehavior[i].strDevice;
        if (strDevice == "*" || pUsed->count(strDevice) != 0) continue;
        for (const std::string& strRule : options.lstDevice) {
            // The colon is part of the comparison, so cam3 matches 'cam3:refuse=-5' but not
            // 'cam30:refuse=-5'. An entry for an unused device that no --device text starts with
            // passes without an error.
            if (strRule.compare(0, strDevice.size() + 1, strDevice + ":") != 0) continue;
            throw UsageError{"--device '" + strRule + "': the run never uses '" + strDevice + "'"};
        }
    }
}

}  // namespace

int RunCommand(const std::string& strCommand, const CliOptions& options, RunConfig config,
               const std::vector<Step>* pSteps, const std::set<std::string>* pUsed) {
    config.strCommand = strCommand;
    std::unique_ptr<IPlatformBackend> pBackend = MakePlatform(options, config, pSteps, pUsed);
    CheckDeviceRules(options, config, pUsed);
    int nLevel = 6;
    bool bOff = false;
    ParseLogLevel(options.strLogLevel, &nLevel, &bOff);
    ConsoleLog log;
    std::string strError;
    if (!log.Open(nLevel, bOff, options.strLogFile, &strError)) throw UsageError{strError};
    // The component's settings, on a component of their own before anything runs.
    log.SetMuted(true);
    // Muted around this call, so that trying the settings leaves no lines of its own in the user's
    // log.
    const bool bSettingsOk = CheckSettings(config, &strError);
    log.SetMuted(false);
    if (!bSettingsOk) throw UsageError{strError};
    ReportWriter report;
    if (!options.strReport.empty() && !report.Open(options.strReport, &strError)) throw UsageError{strError};

    std::unique_ptr<IConsoleOutput> pOutput;
    if (options.bJson) {
        pOutput = std::make_unique<JsonOutput>(stdout);
    } else {
        const bool bProgress = !options.bNoProgress && IsTerminal(stdout);
        pOutput = std::make_unique<TextOutput>(stdout, options.bQuiet, options.bVerbose, bProgress);
    }
    config.bProgress = pSteps != nullptr;
    // The runner is given plain pointers to the output and the log; both are declared before it
    // and so outlive it. A null backend stands for the simulated platform.
    ConsoleRunner runner(config, pOutput.get(), &log, std::move(pBackend));
    std::unique_ptr<ConsoleShell> pShell;
    if (pSteps == nullptr) pShell = std::make_unique<ConsoleShell>(&runner, pOutput.get(), options.bJson);
    int nExit = 0;
    {
        // The handler uses runner and pShell by reference, so both are made before it is
        // installed, and the block removes it while they still exist. Interrupt comes before Wake,
        // so a woken shell finds the runner already interrupted.
        ConsoleSignals signals([&runner, &pShell](int nSignal) {
            runner.Interrupt(nSignal);
            if (pShell) pShell->Wake();
        });
        nExit = pSteps != nullptr ? runner.Run(*pSteps) : pShell->Run();
    }

    std::vector<std::pair<std::string, std::string>> lstWriteError;
    if (report.IsOpen()) {
        report.Write(runner.Info(), runner.Timeline(), runner.FinalSummary());
        if (!report.Error().empty()) {
            lstWriteError.emplace_back("--report '" + options.strReport + "'", report.Error());
        } else {
            // On stderr, so that stdout keeps only the run (and with --json only JSON).
            std::fprintf(stderr, "voxlane %s: wrote the report to %s\n", strCommand.c_str(),
                         EscapeText(options.strReport).c_str());
        }
    }
    if (!pOutput->Writer().Error().empty()) lstWriteError.emplace_back("stdout", pOutput->Writer().Error());
    for (const auto& error : runner.PlatformWriteErrors()) lstWriteError.push_back(error);
    if (!log.Error().empty()) {
        const std::string strWhere =
            options.strLogFile.empty() ? "the log to stderr" : "--log-file '" + options.strLogFile + "'";
        lstWriteError.emplace_back(strWhere, log.Error());
    }
    for (const auto& error : lstWriteError) {
        std::fprintf(stderr, "voxlane %s: cannot write %s: %s\n", strCommand.c_str(), EscapeText(error.first).c_str(),
                     error.second.c_str());
    }
    // A signal's exit code stays; a write error turns success into failure.
    if (!lstWriteError.empty() && nExit < 2) nExit = 1;
    return nExit;
}

}  // namespace Console
