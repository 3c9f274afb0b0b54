#pragma once
// What ezdxf, a reader we did not write, finds in a DXF file
// (read_dxf.py): its audit counts and each polyline's flag and coordinates,
// the coordinates as 64-bit patterns. Needs PYTHON and READ_DXF_SCRIPT.
#include <QProcess>
#include <QString>
#include <bit>
#include <charconv>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testezdxf {

struct Reading {
    int exitCode = -1;  // also -1 when the report holds a value that cannot be read
    std::string report; // everything the reader printed
    std::map<std::string, std::string> counts;
    std::vector<std::vector<double>> model, paper;
    std::vector<bool> modelClosed, paperClosed;
};

inline Reading Read(const QString &path) {
    QProcess python;
    python.start(QStringLiteral(PYTHON), {QStringLiteral(READ_DXF_SCRIPT), path});
    // Bounded by the test's own time limit: two million vertices take this
    // reader half a minute.
    python.waitForFinished(-1);
    Reading r;
    r.exitCode = python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
    r.report =
        python.readAllStandardOutput().toStdString() + python.readAllStandardError().toStdString();
    std::istringstream lines(r.report);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "errors" || head == "fixes" || head == "warnings" || head == "version") {
            words >> r.counts[head];
        } else if (head == "model" || head == "paper") {
            std::string flag;
            words >> flag;
            if (flag != "closed" && flag != "open") {
                r.exitCode = -1;
                r.report += "\nunreadable flag " + flag;
            }
            (head == "model" ? r.modelClosed : r.paperClosed).push_back(flag == "closed");
            // Each value as its bit pattern in hex: no decimal point for the
            // process locale to misread, and no rounding.
            std::vector<double> values;
            std::string word;
            while (words >> word) {
                std::uint64_t bits = 0;
                const auto [end, fault] =
                    std::from_chars(word.data(), word.data() + word.size(), bits, 16);
                if (fault != std::errc() || end != word.data() + word.size()) {
                    r.exitCode = -1;
                    r.report += "\nunreadable value " + word;
                }
                values.push_back(std::bit_cast<double>(bits));
            }
            (head == "model" ? r.model : r.paper).push_back(values);
        }
    }
    return r;
}

// Read to the end, and ezdxf's audit found nothing: no error, no fix, no
// warning.
inline ::testing::AssertionResult Clean(const Reading &r) {
    if (r.exitCode != 0) return ::testing::AssertionFailure() << "the reader failed:\n" << r.report;
    for (const char *count : {"errors", "fixes", "warnings"}) {
        const auto it = r.counts.find(count);
        if (it == r.counts.end() || it->second != "0")
            return ::testing::AssertionFailure() << count << " not 0:\n" << r.report;
    }
    return ::testing::AssertionSuccess();
}

} // namespace testezdxf
