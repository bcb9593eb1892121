// Every element of every decomposition, compared one by one: class, targets and exact angles.
// The expected lists are written in a compact text form: "name(angles)[qubits]" per element,
// qubits as letters a..e for targets[0..4], angles as multiples of pi or $k for the k-th value
// the test computes.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/gate_cases.hpp"
#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

// Angles are compared exactly with EXPECT_EQ, so expected values must equal the computed ones bit
// for bit; this literal matches the pi entry of angle_symbol.
constexpr double kPi = 3.141592653589793;

// One expected element: the gate name, the concrete qubits after letter mapping, and the angles.
struct Expected {
    std::string name;
    std::vector<int> targets;
    std::vector<double> args;
};

// Turns one angle token into a double. A leading minus negates the rest, $k reads values[k], and
// anything else is looked up as a named pi multiple. For example, -$1 with values {0.2, 0.4} gives
// -0.4. An unknown name, or an index past the end of values, throws out_of_range.
double angle_symbol(const std::string& text, const std::vector<double>& values) {
    if (!text.empty() && text[0] == '-') return -angle_symbol(text.substr(1), values);
    if (!text.empty() && text[0] == '$') return values.at(std::stoul(text.substr(1)));
    // Only these spellings exist; a rule text that uses another multiple of pi needs a new entry
    // here.
    static const std::map<std::string, double> symbols = {
        {"0", 0.0},
        {"pi", 3.141592653589793},
        {"pi/2", 1.5707963267948966},
        {"pi/4", 0.7853981633974483},
        {"pi/8", 0.39269908169872414},
        {"pi/16", 0.19634954084936207},
        {"3pi/2", 4.71238898038469},
        {"3pi", 9.42477796076938},
    };
    return symbols.at(text);
}

// Parses the compact text. Tokens split on whitespace, and a name ends at the first ( or [. The
// angles between the parentheses are comma-separated tokens for angle_symbol, and each letter
// inside the brackets picks t[letter - 'a']. For example, cx[a,b] with t {5, 2} gives cx on {5,
// 2}, rx[a] gives rx with no angles, and an empty text gives an empty list.
std::vector<Expected> parse(const std::string& text,
                            const std::vector<int>& t,
                            const std::vector<double>& values = {}) {
    std::vector<Expected> out;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        Expected e;
        const auto open_args = token.find('(');
        const auto open_targets = token.find('[');
        e.name = token.substr(0, std::min(open_args, open_targets));
        if (open_args != std::string::npos) {
            // The length is the gap between ( and ), so only the text inside the parentheses is
            // split on commas.
            std::stringstream args(token.substr(open_args + 1, token.find(')') - open_args - 1));
            std::string item;
            while (std::getline(args, item, ',')) e.args.push_back(angle_symbol(item, values));
        }
        // Commas inside the brackets are skipped because only letters map to qubits; a letter past
        // the end of t throws.
        for (std::size_t k = open_targets + 1; k < token.size() && token[k] != ']'; ++k) {
            if (std::isalpha(static_cast<unsigned char>(token[k])))
                e.targets.push_back(t.at(token[k] - 'a'));
        }
        out.push_back(e);
    }
    return out;
}

// Asserts the element count first, then compares each element's name, targets and exact angles. It
// then builds a reference gate with create_gate from the element's own name, targets and angles,
// and checks that the element has the same dynamic class, operation type and hermitian flag. This
// shows the element is a full gate object and not a plain copy.
void expect_elements(const OperationList& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("element " + std::to_string(k + 1) + " (" + want[k].name + ")");
        // A null element would otherwise be dereferenced by the checks below.
        ASSERT_TRUE(got[k]);
        EXPECT_EQ(got[k]->name, want[k].name);
        EXPECT_EQ(got[k]->targets, want[k].targets);
        // Sizes are checked first so the loop below never reads past either list.
        ASSERT_EQ(got[k]->arg_value.size(), want[k].args.size());
        for (std::size_t a = 0; a < want[k].args.size(); ++a) {
            EXPECT_EQ(got[k]->arg_value[a], want[k].args[a]) << "angle " << a;
        }
        // The element is an object of the gate class its name belongs to.
        auto reference = create_gate(got[k]->name, got[k]->targets, got[k]->arg_value, false);
        EXPECT_EQ(typeid(*got[k]), typeid(*reference));
        EXPECT_EQ(got[k]->operation_type, reference->operation_type);
        auto* gate = dynamic_cast<GateOperation*>(got[k].get());
        ASSERT_NE(gate, nullptr);
        EXPECT_EQ(gate->hermitian, dynamic_cast<GateOperation&>(*reference).hermitian);
    }
}

// The default rules of the one-qubit gates, spelled independently of the implementation.
const std::map<std::string, std::string>& fixed_one_qubit_rules() {
    // Expected default rules of the parameterless one-qubit gates, all written on qubit a; id
    // expands to an empty list.
    static const std::map<std::string, std::string> rules = {
        {"h", "ry(pi/2)[a] rx(pi)[a]"},
        {"x", "rx(pi)[a]"},
        {"y", "ry(pi)[a]"},
        {"z", "ry(pi)[a] rx(pi)[a]"},
        {"s", "rx(3pi/2)[a] ry(pi/2)[a] rx(pi/2)[a]"},
        {"sdg", "rx(3pi/2)[a] ry(3pi/2)[a] rx(pi/2)[a]"},
        {"t", "rz(pi/4)[a]"},
        {"tdg", "rz(-pi/4)[a]"},
        {"sx",
         "rx(3pi/2)[a] ry(3pi/2)[a] rx(pi/2)[a] ry(pi/2)[a] rx(pi)[a] rx(3pi/2)[a] ry(3pi/2)[a] "
         "rx(pi/2)[a]"},
        {"sxdg",
         "rx(3pi/2)[a] ry(pi/2)[a] rx(pi/2)[a] ry(pi/2)[a] rx(pi)[a] rx(3pi/2)[a] ry(pi/2)[a] "
         "rx(pi/2)[a]"},
        {"id", ""},
    };
    return rules;
}

// Moves a one-qubit rule onto another qubit by rewriting the letter inside each [a], and resumes
// the search three characters later. For example, rx(pi)[a] with b gives rx(pi)[b], while
// two-qubit tokens such as cx[a,b] are left as they are.
std::string on(const std::string& rule, char qubit) {
    std::string out = rule;
    for (std::size_t at = out.find("[a]"); at != std::string::npos; at = out.find("[a]", at + 3)) {
        out[at + 1] = qubit;
    }
    return out;
}

// Returns a fixed rule placed on the given letter; at throws for a name that has no fixed rule.
std::string rule_of(const char* name, char qubit) {
    return on(fixed_one_qubit_rules().at(name), qubit);
}

// Runs each parameterless one-qubit class from the table on qubit 0 and on qubit 5, so a rule that
// ignored its target would fail; default_rule calls the class's own default_decompose.
TEST(OneQubitRules, FixedGates) {
    for (const auto& c : test_support::all_gate_cases()) {
        if (c.qubits != 1 || c.params != 0) continue;
        SCOPED_TRACE(c.label);
        for (const std::vector<int>& t : {std::vector<int>{0}, std::vector<int>{5}}) {
            auto gate = c.make(t, {});
            expect_elements(c.default_rule(*gate), parse(fixed_one_qubit_rules().at(c.name), t));
        }
    }
}

TEST(OneQubitRules, ParameterisedGates) {
    const double th = 0.9, ph = -1.7, la = 2.6;
    const std::vector<int> t{3};
    // P and U1 both become a single rz that carries their argument.
    expect_elements(P(t, {la}).default_decompose(), parse("rz($0)[a]", t, {la}));
    expect_elements(U1(t, {la}).default_decompose(), parse("rz($0)[a]", t, {la}));
    // With two arguments, P keeps both of them on the rz.
    expect_elements(P(t, {0.3, 0.7}).default_decompose(), parse("rz($0,$1)[a]", t, {0.3, 0.7}));
    // R(th, ph) gives rz(-ph) rx(th) rz(ph), which here is rz(1.7) rx(0.9) rz(-1.7).
    expect_elements(R(t, {th, ph}).default_decompose(),
                    parse("rz($0)[a] rx($1)[a] rz($2)[a]", t, {-ph, th, ph}));
    expect_elements(RX(t, {th}).default_decompose(), parse("rx($0)[a]", t, {th}));
    expect_elements(RY(t, {th}).default_decompose(), parse("ry($0)[a]", t, {th}));
    expect_elements(RZ(t, {th}).default_decompose(), parse("rz($0)[a]", t, {th}));
    // RX without an argument still decomposes, to an rx with no angles.
    expect_elements(RX(t, {}).default_decompose(), parse("rx[a]", t));
    // U2(ph, la) gives rz(la - pi/2) rx(pi/2) rz(ph + pi/2), which here is about rz(1.029) and
    // rz(-0.129) around the rx.
    expect_elements(U2(t, {ph, la}).default_decompose(),
                    parse("rz($0)[a] rx(pi/2)[a] rz($1)[a]", t, {la - kPi / 2, ph + kPi / 2}));
    const std::string u3_rule = "rz($0)[a] rx(pi/2)[a] rz($1)[a] rx(pi/2)[a] rz($2)[a]";
    // U3(th, ph, la) gives rz(la) rx(pi/2) rz(th + pi) rx(pi/2) rz(ph + 3pi).
    expect_elements(U3(t, {th, ph, la}).default_decompose(),
                    parse(u3_rule, t, {la, th + kPi, ph + 3 * kPi}));
    // U's fourth argument, 5.0, leaves the list unchanged, so U matches U3.
    expect_elements(U(t, {th, ph, la, 5.0}).default_decompose(),
                    parse(u3_rule, t, {la, th + kPi, ph + 3 * kPi}));
}

// With fewer arguments than they need, P, U1 and R yield an empty list, while U2, U3 and U yield a
// copy of themselves with the arguments as given.
TEST(OneQubitRules, ShortParameters) {
    const std::vector<int> t{1};
    EXPECT_TRUE(P(t).default_decompose().empty());
    EXPECT_TRUE(U1(t).default_decompose().empty());
    EXPECT_TRUE(R(t, {1.0}).default_decompose().empty());
    expect_elements(U2(t, {0.5}).default_decompose(), {{"u2", t, {0.5}}});
    expect_elements(U3(t, {0.5, 0.6}).default_decompose(), {{"u3", t, {0.5, 0.6}}});
    expect_elements(U(t, {}).default_decompose(), {{"u", t, {}}});
}

// The two-qubit rules at random angles, on two target pairs.
TEST(TwoQubitRules, EveryElement) {
    // The fixed seed makes the random angles, and so any failure, repeat from run to run; the
    // range (-2pi, 2pi) also covers negative angles.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> angle(-2 * kPi, 2 * kPi);
    // The h rule moved onto the second qubit, which many two-qubit rules use.
    const std::string h_b = rule_of("h", 'b');
    // The second pair, {5, 2}, is descending, so the rules must follow targets[0] and targets[1]
    // rather than the smaller or larger qubit.
    for (const std::vector<int>& t : {std::vector<int>{0, 1}, std::vector<int>{5, 2}}) {
        const double th = angle(rng), ph = angle(rng), la = angle(rng), ga = angle(rng);
        SCOPED_TRACE(::testing::Message() << "targets " << t[0] << "," << t[1]);
        // CZ and CX each expand to the other, framed by h on b.
        expect_elements(CZ(t).default_decompose(), parse(h_b + " cx[a,b] " + h_b, t));
        expect_elements(CX(t).default_decompose(), parse(h_b + " cz[a,b] " + h_b, t));
        expect_elements(CY(t).default_decompose(),
                        parse(rule_of("sdg", 'b') + " cx[a,b] " + rule_of("s", 'b'), t));
        expect_elements(SWAP(t).default_decompose(), parse("cx[a,b] cx[b,a] cx[a,b]", t));
        expect_elements(DCX(t).default_decompose(), parse("cx[a,b] cx[b,a]", t));
        expect_elements(
            CH(t).default_decompose(),
            parse(h_b + " " + rule_of("sdg", 'b') + " cx[a,b] " + h_b + " " + rule_of("t", 'b') +
                      " cx[a,b] " + rule_of("t", 'b') + " " + h_b + " " + rule_of("s", 'b') + " " +
                      rule_of("x", 'b') + " " + rule_of("s", 'a'),
                  t));
        // Count check for CH: h 2, sdg 3, cx, h 2, t, cx, t, h 2, s 3, x and s 3 make 20.
        EXPECT_EQ(CH(t).default_decompose().size(), 20u);
        expect_elements(
            CSX(t).default_decompose(),
            parse(h_b + " rz(pi/4)[a] cx[a,b] rz(-pi/4)[b] cx[a,b] rz(pi/4)[b] " + h_b, t));
        expect_elements(
            CRX(t, {th}).default_decompose(),
            parse(h_b + " cx[a,b] rz($0)[b] cx[a,b] rz($1)[b] " + h_b, t, {-0.5 * th, 0.5 * th}));
        expect_elements(CRY(t, {th}).default_decompose(),
                        parse("cx[a,b] ry($0)[b] cx[a,b] ry($1)[b]", t, {-0.5 * th, 0.5 * th}));
        expect_elements(CRZ(t, {th}).default_decompose(),
                        parse("cx[a,b] rz($0)[b] cx[a,b] rz($1)[b]", t, {-0.5 * th, 0.5 * th}));
        // $0 appears twice, as la/2 on a and again on b, with -la/2 between the cx gates.
        const std::string cphase = "rz($0)[a] cx[a,b] rz($1)[b] cx[a,b] rz($0)[b]";
        expect_elements(CU1(t, {la}).default_decompose(), parse(cphase, t, {0.5 * la, -0.5 * la}));
        expect_elements(CP(t, {la}).default_decompose(), parse(cphase, t, {0.5 * la, -0.5 * la}));
        const std::string cu3_tail =
            "rz($1)[b] cx[a,b] rz($2)[b] rx(pi/2)[b] rz($3)[b] rx(pi/2)[b] rz($4)[b] cx[a,b] "
            "rz($5)[b] rx(pi/2)[b] rz($6)[b] rx(pi/2)[b] rz($7)[b]";
        // Each value is written in the arithmetic form whose double must match the computed angle
        // exactly, for example 0.0 + 3 * kPi and -(0.5 * th) + kPi. $0 goes on a, and $1 to $7
        // fill the tail on b.
        const std::vector<double> cu3_values{0.5 * (ph + la),
                                             0.5 * (la - ph),
                                             -(0.5 * (ph + la)),
                                             -(0.5 * th) + kPi,
                                             0.0 + 3 * kPi,
                                             0.0,
                                             0.5 * th + kPi,
                                             ph + 3 * kPi};
        expect_elements(CU3(t, {th, ph, la}).default_decompose(),
                        parse("rz($0)[a] " + cu3_tail, t, cu3_values));
        std::vector<double> cu_values = cu3_values;
        cu_values.push_back(ga);
        // CU is CU3's list preceded by rz(ga) on a, which is the pushed ninth value, $8.
        expect_elements(CU(t, {th, ph, la, ga}).default_decompose(),
                        parse("rz($8)[a] rz($0)[a] " + cu3_tail, t, cu_values));
        // RXX puts rz(0), rz(pi + pi/2) and rz(th + 3pi) on a, then rz(-th) on b between two cx
        // gates framed by h rules, then rz((pi - th) - pi/2) and rz(-pi + pi/2) on a.
        expect_elements(
            RXX(t, {th}).default_decompose(),
            parse("rz(0)[a] rx(pi/2)[a] rz($0)[a] rx(pi/2)[a] rz($1)[a] " + h_b +
                      " cx[a,b] rz($2)[b] cx[a,b] " + h_b + " rz($3)[a] rx(pi/2)[a] rz($4)[a]",
                  t,
                  {kPi / 2 + kPi, th + 3 * kPi, -th, (kPi - th) - kPi / 2, -kPi + kPi / 2}));
        expect_elements(RZZ(t, {th}).default_decompose(),
                        parse("cx[a,b] rz($0)[b] cx[a,b]", t, {th}));
        // No rule: a fresh copy of the gate itself.
        expect_elements(ISWAP(t).default_decompose(), parse("iswap[a,b]", t));
        expect_elements(CS(t).default_decompose(), parse("cs[a,b]", t));
        expect_elements(CSDG(t).default_decompose(), parse("csdg[a,b]", t));
        expect_elements(ECR(t).default_decompose(), parse("ecr[a,b]", t));
        expect_elements(RYY(t, {th}).default_decompose(), parse("ryy($0)[a,b]", t, {th}));
        expect_elements(RZX(t, {th}).default_decompose(), parse("rzx($0)[a,b]", t, {th}));
    }
}

// Too few arguments give a copy of the gate with its arguments as given, not a partial rule.
TEST(TwoQubitRules, ShortParametersGiveACopy) {
    const std::vector<int> t{0, 1};
    expect_elements(CRY(t, {}).default_decompose(), {{"cry", t, {}}});
    expect_elements(CU3(t, {0.1, 0.2}).default_decompose(), {{"cu3", t, {0.1, 0.2}}});
    expect_elements(CU(t, {0.1, 0.2, 0.3}).default_decompose(), {{"cu", t, {0.1, 0.2, 0.3}}});
    expect_elements(RZZ(t).default_decompose(), {{"rzz", t, {}}});
    // A third target is ignored when the guards pass.
    expect_elements(CRZ({0, 1, 2}, {0.4}, TRIPLE_QUBIT_OPERATION).default_decompose(),
                    parse("cx[a,b] rz($0)[b] cx[a,b] rz($1)[b]", {0, 1}, {-0.2, 0.2}));
}

// The expansions of the larger gates, as the gate library writes them.
const std::map<std::string, std::string>& expansions() {
    // The lists are built once in a lambda because several of them reuse the ccx, c3x and c3sqrtx
    // texts; letters a to e name targets[0] to targets[4].
    static const std::map<std::string, std::string> lists = [] {
        const std::string ccx =
            "h[c] cx[b,c] tdg[c] cx[a,c] t[c] cx[b,c] tdg[c] cx[a,c] t[c] t[b] h[c] cx[a,b] t[a] "
            "tdg[b] cx[a,b]";
        const std::string c3x =
            "h[d] p(pi/8)[a] p(pi/8)[b] p(pi/8)[c] p(pi/8)[d] cx[a,b] p(-pi/8)[b] cx[a,b] "
            "cx[b,c] p(-pi/8)[c] cx[a,c] p(pi/8)[c] cx[b,c] p(-pi/8)[c] cx[a,c] cx[c,d] "
            "p(-pi/8)[d] cx[b,d] p(pi/8)[d] cx[c,d] p(-pi/8)[d] cx[a,d] p(pi/8)[d] cx[c,d] "
            "p(-pi/8)[d] cx[b,d] p(pi/8)[d] cx[c,d] p(-pi/8)[d] cx[a,d] h[d]";
        // Renames the last qubit by replacing every d character, which works because no gate name
        // in the text contains a d; c4x uses this to move the pattern to e.
        auto c3sqrtx = [](char target) {
            std::string s =
                "h[d] cu1(pi/8)[a,d] h[d] cx[a,b] h[d] cu1(-pi/8)[b,d] h[d] cx[a,b] h[d] "
                "cu1(pi/8)[b,d] h[d] cx[b,c] h[d] cu1(-pi/8)[c,d] h[d] cx[a,c] h[d] "
                "cu1(pi/8)[c,d] h[d] cx[b,c] h[d] cu1(-pi/8)[c,d] h[d] cx[a,c] h[d] "
                "cu1(pi/8)[c,d] h[d]";
            for (char& ch : s) {
                if (ch == 'd') ch = target;
            }
            return s;
        };
        const std::string rccx =
            "u2(0,pi)[c] u1(pi/4)[c] cx[b,c] u1(-pi/4)[c] cx[a,c] u1(pi/4)[c] cx[b,c] "
            "u1(-pi/4)[c] u2(0,pi)[c]";
        const std::string rc3x =
            "u2(0,pi)[d] u1(pi/4)[d] cx[c,d] u1(-pi/4)[d] u2(0,pi)[d] cx[a,d] u1(pi/4)[d] "
            "cx[b,d] u1(-pi/4)[d] cx[a,d] u1(pi/4)[d] cx[b,d] u1(-pi/4)[d] u2(0,pi)[d] "
            "u1(pi/4)[d] cx[c,d] u1(-pi/4)[d] u2(0,pi)[d]";
        // ccz is ccx framed by h on c, and cswap is ccx framed by cx[c,b]. c4x chains cu1(pi/2)
        // and cu1(-pi/2) on d,e with two c3x lists, followed by c3sqrtx moved to e.
        return std::map<std::string, std::string>{
            {"ccx", ccx},
            {"ccz", "h[c] " + ccx + " h[c]"},
            {"cswap", "cx[c,b] " + ccx + " cx[c,b]"},
            {"rccx", rccx},
            {"rc3x", rc3x},
            {"c3x", c3x},
            {"c3sqrtx", c3sqrtx('d')},
            {"c4x",
             "h[e] cu1(pi/2)[d,e] h[e] " + c3x + " h[e] cu1(-pi/2)[d,e] h[e] " + c3x + " " +
                 c3sqrtx('e')},
        };
    }();
    return lists;
}

// The default list: each expansion element replaced by its one-qubit or CU1 rule; CX stays.
std::vector<Expected> rules_of(const std::vector<Expected>& elements) {
    // Turns expansion elements into their expected default-rule form. cx stays, cu1(l) becomes
    // rz(l/2)[a] cx rz(-l/2)[b] cx rz(l/2)[b], and u2(p, l) becomes rz(l - pi/2) rx(pi/2) rz(p +
    // pi/2). p and u1 become rz, and any other name takes its fixed one-qubit rule. For ccx, 6 cx,
    // 2 h of two elements each, 4 t and 3 tdg turn 15 elements into 17.
    std::vector<Expected> out;
    auto add = [&out](const std::string& name, int q, double angle) {
        out.push_back({name, {q}, {angle}});
    };
    for (const Expected& e : elements) {
        if (e.name == "cx") {
            out.push_back(e);
        } else if (e.name == "cu1") {
            const double half = 0.5 * e.args[0];
            add("rz", e.targets[0], half);
            out.push_back({"cx", e.targets, {}});
            add("rz", e.targets[1], -half);
            out.push_back({"cx", e.targets, {}});
            add("rz", e.targets[1], half);
        } else if (e.name == "u2") {
            add("rz", e.targets[0], e.args[1] - kPi / 2);
            add("rx", e.targets[0], kPi / 2);
            add("rz", e.targets[0], e.args[0] + kPi / 2);
        } else if (e.name == "p" || e.name == "u1") {
            add("rz", e.targets[0], e.args[0]);
        } else {
            auto expanded = parse(fixed_one_qubit_rules().at(e.name), e.targets);
            out.insert(out.end(), expanded.begin(), expanded.end());
        }
    }
    return out;
}

class LargerGateLists : public ::testing::TestWithParam<test_support::GateCase> {};

TEST_P(LargerGateLists, EveryElementOfBothMembers) {
    const auto& c = GetParam();
    // The first count is the number of elements in the expansion text and the second is the number
    // after rules_of. They guard the texts themselves, so a dropped or doubled token is caught
    // before any comparison.
    static const std::map<std::string, std::pair<std::size_t, std::size_t>> counts = {
        {"ccx", {15, 17}},
        {"ccz", {17, 21}},
        {"cswap", {17, 19}},
        {"rccx", {9, 13}},
        {"rc3x", {18, 26}},
        {"c3x", {31, 33}},
        {"c3sqrtx", {27, 69}},
        {"c4x", {95, 153}},
    };
    // Two target orders are used, the second not ascending, and each is cut to the gate's qubit
    // count.
    for (const std::vector<int>& targets :
         {std::vector<int>{0, 1, 2, 3, 4}, std::vector<int>{4, 1, 7, 3, 0}}) {
        const std::vector<int> t(targets.begin(), targets.begin() + c.qubits);
        auto gate = c.make(t, {});
        const auto want = parse(expansions().at(c.name), t);
        ASSERT_EQ(want.size(), counts.at(c.name).first);
        // decompose_to_1q2q must give the expansion, and default_rule must give its rule form.
        expect_elements(gate->decompose_to_1q2q(), want);
        const auto want_rules = rules_of(want);
        ASSERT_EQ(want_rules.size(), counts.at(c.name).second);
        expect_elements(c.default_rule(*gate), want_rules);
    }
}

// Selects the table rows with three or more qubits, which are the gates listed in expansions.
std::vector<test_support::GateCase> larger_cases() {
    std::vector<test_support::GateCase> out;
    for (const auto& c : test_support::all_gate_cases()) {
        if (c.qubits >= 3) out.push_back(c);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(LargerGates,
                         LargerGateLists,
                         ::testing::ValuesIn(larger_cases()),
                         test_support::CaseName());

}  // namespace
}  // namespace vexa
