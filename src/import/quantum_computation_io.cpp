// Text output and file input of the import container: diagnostics listings, the OpenQASM
// skeleton (layout comments, header, register declarations) and dump or import by format.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "import/quantum_computation.hpp"

namespace qc {

namespace {

// The registers by ascending start; of registers sharing a start the largest name, which the
// descending map order visits first, is kept.
template <class Map>
std::map<std::uint64_t, typename Map::const_iterator> byStart(const Map& regs) {
    std::map<std::uint64_t, typename Map::const_iterator> ordered;
    // Example: in the descending name order, registers "q" and "a" that both start at 0 are
    // visited q first, so try_emplace keeps q and a is left out of the result.
    for (auto it = regs.begin(); it != regs.end(); ++it) ordered.try_emplace(it->second.start, it);
    return ordered;
}

// Rebuilds names as one (register name, "name[i]") pair per element, with registers by ascending
// start: q{0,2} and anc{2,1} give (q,q[0]), (q,q[1]), (anc,anc[0]). A register that byStart
// dropped for a shared start contributes nothing.
template <class Map>
void fillRegisterArray(const Map& regs, RegisterElementNames& names) {
    names.clear();
    for (const auto& [start, reg] : byStart(regs)) {
        for (std::uint64_t i = 0; i < reg->second.size; ++i) {
            names.emplace_back(reg->first, reg->first + "[" + std::to_string(i) + "]");
        }
    }
}

// Registers appear in map order, not by start. q{0,3} under the title "qregs:" prints "qregs: {q,
// {0, 3}}", and an empty map prints the title alone.
template <class Map>
void printRegisterLine(std::ostream& os, const char* title, const Map& regs) {
    os << title;
    for (const auto& [regName, reg] : regs) {
        os << " {" << regName << ", {" << reg.start << ", " << reg.size << "}}";
    }
    os << "\n";
}

// " p0 p1 ...": for each logical qubit in ascending order the smallest physical qubit that
// `permutation` maps to it.
void printInverse(std::ostream& os, const Permutation& permutation) {
    std::map<Qubit, Qubit> inverse;
    for (const auto& [physical, logical] : permutation) inverse.try_emplace(logical, physical);
    // Only distinct logical qubits are printed: the permutation {0->1, 1->0, 2->1} keeps physical
    // 0 for logical 1 and prints " 1 0".
    for (const auto& [logical, physical] : inverse) os << " " << physical;
    os << "\n";
}

// The part of `filename` after its last '.', the whole name without one, lower-cased.
std::string extensionOf(const std::string& filename) {
    const std::size_t dot = filename.find_last_of('.');
    std::string extension = dot == std::string::npos ? filename : filename.substr(dot + 1);
    // Each byte goes through unsigned char before tolower, since passing tolower a negative char
    // is undefined. "Bell.QASM" gives "qasm", and "Makefile" gives "makefile".
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    return extension;
}

// The file name without its directories and without the extension after its last '.'.
std::string baseNameOf(const std::string& filename) {
    const std::size_t slash = filename.find_last_of('/');
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = filename.find_last_of('.');
    // A dot before begin lies in a directory name and does not count. "dir.v2/bell" gives "bell",
    // "a/b/bell.qasm" gives "bell", and ".hidden" gives the empty string.
    const std::size_t end = (dot == std::string::npos || dot < begin) ? filename.size() : dot;
    return filename.substr(begin, end - begin);
}

}  // namespace

std::ostream& QuantumComputation::printStatistics(std::ostream& os) const {
    os << "QC Statistics:";
    os << "\n\tn: " << nqubits;
    os << "\n\tanc: " << nancillae;
    // m counts the top-level entries of ops, so a compound operation counts once;
    // getNindividualOps counts its parts.
    os << "\n\tm: " << ops.size();
    os << "\n--------------\n";
    return os;
}

std::ostream& QuantumComputation::printRegisters(std::ostream& os) const {
    printRegisterLine(os, "qregs:", qregs);
    // The ancilla line is printed only when there are ancilla registers, while the qubit and
    // classical lines appear even when empty.
    if (!ancregs.empty()) printRegisterLine(os, "ancregs:", ancregs);
    printRegisterLine(os, "cregs:", cregs);
    return os;
}

std::ostream& QuantumComputation::printPermutation(const Permutation& permutation,
                                                   std::ostream& os) {
    // Static, so it lists any permutation: one "physical: logical" line per entry, in ascending
    // physical order.
    for (const auto& [physical, logical] : permutation) {
        os << "\t" << physical << ": " << logical << "\n";
    }
    return os;
}

void QuantumComputation::createRegisterArray(const QubitRegisterMap& regs,
                                             RegisterElementNames& names) {
    fillRegisterArray(regs, names);
}

void QuantumComputation::createRegisterArray(const ClassicalRegisterMap& regs,
                                             RegisterElementNames& names) {
    fillRegisterArray(regs, names);
}

void QuantumComputation::dumpOpenQASM(std::ostream& os, bool openQASM3) {
    // Physical qubits below the highest one of the initial layout that it leaves out become
    // qubits of their own, so that the layout comment names every position.
    if (!qregs.empty() && !initialLayout.empty()) {
        // The layout is keyed by physical qubit, so rbegin gives the highest. Example: the layout
        // {0->0, 2->1} leaves out physical 1, which becomes logical 2 through addQubit.
        const Qubit highest = initialLayout.rbegin()->first;
        for (Qubit physical = 0; physical < highest; ++physical) {
            if (!initialLayout.contains(physical)) {
                // The new logical index is one past the highest, which addQubit accepts only while
                // it is at most nqubits. No output index is passed, so the new qubit gets no
                // outputPermutation entry, and addQubit throws if that physical qubit already has
                // one.
                addQubit(getHighestLogicalQubitIndex(initialLayout) + 1, physical, std::nullopt);
            }
        }
    }

    // The "// i" and "// o" lines carry the initial layout and the output permutation as inverse
    // listings, ahead of the version header.
    os << "// i";
    printInverse(os, initialLayout);
    os << "// o";
    printInverse(os, outputPermutation);

    if (openQASM3) {
        os << "OPENQASM 3.0;\n"
           << "include \"stdgates.inc\";\n";
    } else {
        os << "OPENQASM 2.0;\n"
           << "include \"qelib1.inc\";\n";
    }

    // Ancilla registers are declared as ordinary qubit registers, and try_emplace drops an ancilla
    // register whose name a qubit register already uses. Example: q{0,2} and anc{2,1} give "qreg
    // q[2];" and then "qreg anc[1];" in OpenQASM 2.
    QubitRegisterMap combined = qregs;
    for (const auto& [regName, reg] : ancregs) combined.try_emplace(regName, reg);
    for (const auto& [start, reg] : byStart(combined)) {
        if (openQASM3) {
            os << "qubit[" << reg->second.size << "] " << reg->first << ";" << std::endl;
        } else {
            os << "qreg " << reg->first << "[" << reg->second.size << "];" << std::endl;
        }
    }
    // Classical registers follow, also by ascending start; the output ends after these
    // declarations.
    for (const auto& [start, reg] : byStart(cregs)) {
        if (openQASM3) {
            os << "bit[" << reg->second.size << "] " << reg->first << ";" << std::endl;
        } else {
            os << "creg " << reg->first << "[" << reg->second.size << "];" << std::endl;
        }
    }
}

void QuantumComputation::dump(std::ostream&& os, Format format) {
    // Only OpenQASM 2 and 3 are written. The other listed formats report to std::cerr and return
    // without writing, while Tensor and values outside the enumeration reach the throw.
    switch (format) {
        case Format::Real:
            std::cerr << "Dumping in real format currently not supported\n";
            return;
        case Format::OpenQASM2:
            dumpOpenQASM(os, false);
            return;
        case Format::OpenQASM3:
            dumpOpenQASM(os, true);
            return;
        case Format::GRCS:
            std::cerr << "Dumping in GRCS format currently not supported\n";
            return;
        case Format::TFC:
            std::cerr << "Dumping in TFC format currently not supported\n";
            return;
        case Format::QC:
            std::cerr << "Dumping in QC format currently not supported\n";
            return;
        case Format::Tensor:
            break;
    }
    throw QFRException("[dump] Format not recognized/supported for dumping.");
}

// std::move only casts here: the rvalue overload binds the caller's stream by reference, so output
// still goes to os.
void QuantumComputation::dump(std::ostream& os, Format format) { dump(std::move(os), format); }

void QuantumComputation::dump(const std::string& filename, Format format) {
    // Opening truncates an existing file before the format is checked, so a format that writes
    // nothing leaves an empty file.
    std::ofstream file(filename);
    if (!file.good()) throw QFRException("[dump] Error opening file: " + filename);
    dump(file, format);
}

void QuantumComputation::dump(const std::string& filename) {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::map<std::string, Format>& kByExtension =
        *new std::map<std::string, Format>({{"real", Format::Real},
                                            {"qasm", Format::OpenQASM3},
                                            {"qc", Format::QC},
                                            {"tfc", Format::TFC},
                                            {"tensor", Format::Tensor}});
    // "qasm" maps to OpenQASM3, so a .qasm dump gets the 3.0 header. "tensor" maps to Tensor,
    // which the stream dump throws on. Because of the lower-casing, "C.QASM" also matches.
    const std::string extension = extensionOf(filename);
    const auto it = kByExtension.find(extension);
    // An unknown extension throws before any file is opened.
    if (it == kByExtension.end()) {
        throw QFRException("[dump] Extension " + extension +
                           " not recognized/supported for dumping.");
    }
    dump(filename, it->second);
}

void QuantumComputation::import(const std::string& filename) {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::map<std::string, Format>& kByExtension =
        *new std::map<std::string, Format>({{"real", Format::Real},
                                            {"qasm", Format::OpenQASM3},
                                            {"txt", Format::GRCS},
                                            {"tfc", Format::TFC},
                                            {"qc", Format::QC}});
    // Same lookup as in dump, but "txt" is read as GRCS and there is no "tensor" entry, so a
    // .tensor file throws here.
    const std::string extension = extensionOf(filename);
    const auto it = kByExtension.find(extension);
    if (it == kByExtension.end()) {
        throw QFRException("[import] extension " + extension + " not recognized");
    }
    import(filename, it->second);
}

void QuantumComputation::import(const std::string& filename, Format format) {
    // name is set before the open is tried. It stays changed when the open fails, and reset leaves
    // it alone, so it survives into the imported circuit.
    name = baseNameOf(filename);
    std::ifstream file(filename);
    if (!file.good()) throw QFRException("[import] Error processing input stream: " + name);
    import(std::move(file), format);
}

void QuantumComputation::import(std::istream&& is, Format format) {
    // reset runs first, so every format clears the previous contents, including the formats that
    // then return without parsing. Tensor throws after clearing.
    reset();
    switch (format) {
        case Format::OpenQASM2:
        case Format::OpenQASM3:
            importOpenQASM(is);
            return;
        case Format::Real:
        case Format::GRCS:
        case Format::TFC:
        case Format::QC:
            return;
        case Format::Tensor:
            break;
    }
    throw QFRException("[import] format not recognized");
}

}  // namespace qc
