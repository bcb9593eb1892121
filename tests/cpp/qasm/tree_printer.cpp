/*
 * Turns parsed QASM trees into the compact strings the header describes, so that parser tests
 * compare one string per program. printExpression and printStatement call each other through the
 * helpers here. Expressions dispatch on kind(). Statements go through a chain of
 * dynamic_pointer_casts tried in a fixed order, and a node that neither function recognises prints
 * as "?". parseAndPrint runs the parser with no per-statement callback, joins the printed
 * statements one per line, and turns a CompilerError into text.
 */
#include "qasm/tree_printer.hpp"

#include <sstream>

#include "qasm/parser.hpp"

namespace test_support {

namespace {

using namespace qasm;

// Indexes the table by the enum's underlying value, so the entries must stay in the same order as
// BinaryExpression::Op. A new operator needs its symbol inserted at the matching position. "xor"
// is printed as a word, not a symbol.
std::string binarySymbol(BinaryExpression::Op op) {
    static const char* const kSymbols[] = {"^",
                                           "+",
                                           "-",
                                           "*",
                                           "/",
                                           "%",
                                           "<<",
                                           ">>",
                                           "<",
                                           "<=",
                                           ">",
                                           ">=",
                                           "==",
                                           "!=",
                                           "&",
                                           "xor",
                                           "|",
                                           "&&",
                                           "||"};
    return kSymbols[static_cast<unsigned>(op)];
}

// Uses the same positional lookup as binarySymbol, here against UnaryExpression::Op. Function-like
// operators print by name, so sin applied to y prints as sin(y).
std::string unarySymbol(UnaryExpression::Op op) {
    static const char* const kSymbols[] = {
        "~", "!", "neg", "durationof", "sin", "cos", "tan", "exp", "ln", "sqrt"};
    return kSymbols[static_cast<unsigned>(op)];
}

// A missing index expression means the whole register, so "q" stays bare. An indexed operand
// prints its index in tree form inside brackets.
std::string printOperand(const GateOperand& operand) {
    if (!operand.expression) {
        return operand.identifier;
    }
    return operand.identifier + "[" + printExpression(operand.expression) + "]";
}

// Joins with ", " and adds no trailing separator. An empty vector gives an empty string.
std::string printOperands(const std::vector<std::shared_ptr<GateOperand>>& operands) {
    std::string text;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        text += (i == 0 ? "" : ", ") + printOperand(*operands[i]);
    }
    return text;
}

// Prints only the identifier text of each entry, with the same joining as printOperands.
std::string printList(const IdentifierList& list) {
    std::string text;
    for (std::size_t i = 0; i < list.identifiers.size(); ++i) {
        text += (i == 0 ? "" : ", ") + list.identifiers[i]->identifier;
    }
    return text;
}

// toString() renders the designator its own way, so everything from the first '[' on is cut and
// replaced by the tree form of the designator expression. If there is no '[', find returns npos
// and substr keeps the whole string. A designated type without a designator keeps only the name
// part, and a type of any other class prints unchanged.
std::string printParsedType(Type<std::shared_ptr<Expression>>& type) {
    if (auto* designated = dynamic_cast<DesignatedType<std::shared_ptr<Expression>>*>(&type)) {
        std::string text = designated->toString();
        text = text.substr(0, text.find('['));
        if (designated->designator) {
            text += "[" + printExpression(designated->designator) + "]";
        }
        return text;
    }
    return type.toString();
}

// Puts a space before each statement and closes with " }". Two statements give "{ a; b; }" and an
// empty body gives "{ }".
std::string printBlock(const std::vector<std::shared_ptr<Statement>>& statements) {
    std::string text = "{";
    for (const auto& statement : statements) {
        text += " " + printStatement(statement);
    }
    return text + " }";
}

// Prints the pairs in the permutation's iteration order as from->to, e.g. {0->1, 1->0}. An empty
// permutation gives "{}", with no inner spaces, unlike printBlock.
std::string printPermutation(const qc::Permutation& permutation) {
    std::string text = "{";
    bool first = true;
    for (const auto& [from, to] : permutation) {
        text += (first ? "" : ", ") + std::to_string(from) + "->" + std::to_string(to);
        first = false;
    }
    return text + "}";
}

}  // namespace

std::string printExpression(const std::shared_ptr<Expression>& expression) {
    // A null child prints as "null" instead of failing, so a tree with a missing operand still
    // yields a comparable string.
    if (!expression) {
        return "null";
    }
    switch (expression->kind()) {
        case Expression::Kind::BinaryExpression: {
            const auto& binary = static_cast<const BinaryExpression&>(*expression);
            return binarySymbol(binary.op) + "(" + printExpression(binary.lhs) + ", " +
                   printExpression(binary.rhs) + ")";
        }
        case Expression::Kind::UnaryExpression: {
            const auto& unary = static_cast<const UnaryExpression&>(*expression);
            return unarySymbol(unary.op) + "(" + printExpression(unary.operand) + ")";
        }
        case Expression::Kind::Constant: {
            const auto& constant = static_cast<const Constant&>(*expression);
            // The flags are checked in the order float, bool, signed, so the first flag that is
            // set decides the format.
            if (constant.isFp) {
                std::ostringstream stream;
                // Seventeen significant digits are enough to tell any two doubles apart, so tests
                // can match exact values. For example, 1.5 prints as 1.5f.
                stream.precision(17);
                stream << constant.getFP() << "f";
                return stream.str();
            }
            if (constant.isBool) {
                return constant.getBool() ? "true" : "false";
            }
            if (constant.isSigned) {
                // A non-negative signed value gets an explicit plus, so signed 2 prints "+2" while
                // unsigned 2 prints "2", which lets tests see signedness. Negative values already
                // carry "-".
                const auto value = constant.getSInt();
                return (value >= 0 ? "+" : "") + std::to_string(value);
            }
            return std::to_string(constant.getUInt());
        }
        case Expression::Kind::IdentifierExpression:
            return static_cast<const IdentifierExpression&>(*expression).identifier;
        case Expression::Kind::IdentifierList:
            return "list(" + printList(static_cast<const IdentifierList&>(*expression)) + ")";
        case Expression::Kind::MeasureExpression:
            return "measure " +
                   printOperand(*static_cast<const MeasureExpression&>(*expression).operand);
    }
    // Reached only for a kind that the switch does not list.
    return "?";
}

std::string printStatement(const std::shared_ptr<Statement>& statement) {
    // Statement kinds are tried one cast at a time in this order, and the first match decides the
    // output. If none matches, the result is "?".
    if (auto call = std::dynamic_pointer_cast<GateCallStatement>(statement)) {
        std::string text;
        // Modifiers print in stored order, each followed by " @ ". Anything that is neither pow
        // nor ctrl prints as inv, giving e.g. "ctrl @ inv @ x q;".
        for (const auto& modifier : call->modifiers) {
            if (auto pow = std::dynamic_pointer_cast<PowGateModifier>(modifier)) {
                text += "pow(" + printExpression(pow->expression) + ") @ ";
            } else if (auto ctrl = std::dynamic_pointer_cast<CtrlGateModifier>(modifier)) {
                // A true ctrlType prints ctrl and a false one prints negctrl. The count in
                // parentheses appears only when nControls is set.
                text += ctrl->ctrlType ? "ctrl" : "negctrl";
                if (ctrl->nControls) {
                    text += "(" + printExpression(ctrl->nControls) + ")";
                }
                text += " @ ";
            } else {
                text += "inv @ ";
            }
        }
        text += call->identifier;
        // Parentheses appear only when there are arguments, so a call without them prints like "h
        // q;".
        if (!call->arguments.empty()) {
            text += "(";
            for (std::size_t i = 0; i < call->arguments.size(); ++i) {
                text += (i == 0 ? "" : ", ") + printExpression(call->arguments[i]);
            }
            text += ")";
        }
        if (!call->operands.empty()) {
            text += " " + printOperands(call->operands);
        }
        return text + ";";
    }
    if (auto barrier = std::dynamic_pointer_cast<BarrierStatement>(statement)) {
        return barrier->operands.empty() ? "barrier;"
                                         : "barrier " + printOperands(barrier->operands) + ";";
    }
    if (auto reset = std::dynamic_pointer_cast<ResetStatement>(statement)) {
        return "reset " + printOperand(*reset->operand) + ";";
    }
    if (auto gate = std::dynamic_pointer_cast<GateDeclaration>(statement)) {
        std::string text = (gate->isOpaque ? "opaque " : "gate ") + gate->identifier;
        if (!gate->parameters->identifiers.empty()) {
            text += "(" + printList(*gate->parameters) + ")";
        }
        text += " " + printList(*gate->qubits);
        // An opaque gate has no body, so it ends with ";" right after its qubits.
        if (gate->isOpaque) {
            return text + ";";
        }
        // Rebuilds the body as a vector of Statement pointers, the type printBlock takes.
        std::vector<std::shared_ptr<Statement>> body(gate->statements.begin(),
                                                     gate->statements.end());
        return text + " " + printBlock(body);
    }
    if (auto version = std::dynamic_pointer_cast<VersionDeclaration>(statement)) {
        std::ostringstream stream;
        stream << "OPENQASM " << version->version << ";";
        return stream.str();
    }
    if (auto layout = std::dynamic_pointer_cast<InitialLayout>(statement)) {
        // Layout and output permutation statements print without a trailing semicolon.
        return "initial layout " + printPermutation(layout->permutation);
    }
    if (auto output = std::dynamic_pointer_cast<OutputPermutation>(statement)) {
        return "output permutation " + printPermutation(output->permutation);
    }
    if (auto declaration = std::dynamic_pointer_cast<DeclarationStatement>(statement)) {
        std::string text = declaration->isConst ? "const " : "";
        // Alternative 0 holds the type as parsed, with an expression designator. Alternative 1
        // holds a resolved type, which the type check pass stores in place. So a declaration
        // prints both before and after checking.
        if (declaration->type.index() == 0) {
            text += printParsedType(*std::get<0>(declaration->type));
        } else {
            text += std::get<1>(declaration->type)->toString();
        }
        text += " " + declaration->identifier;
        if (declaration->expression) {
            text += " = " + printExpression(declaration->expression->expression);
        }
        return text + ";";
    }
    if (auto assignment = std::dynamic_pointer_cast<AssignmentStatement>(statement)) {
        // Indexed by the assignment operator's enum value, so this order must match that enum.
        static const char* const kOps[] = {
            "=", "+=", "-=", "*=", "/=", "&=", "|=", "~=", "^=", "<<=", ">>=", "%=", "**="};
        std::string text = assignment->identifier->identifier;
        if (assignment->indexExpression) {
            text += "[" + printExpression(assignment->indexExpression) + "]";
        }
        return text + " " + kOps[static_cast<unsigned>(assignment->op)] + " " +
               printExpression(assignment->expression->expression) + ";";
    }
    if (auto ifStatement = std::dynamic_pointer_cast<IfStatement>(statement)) {
        std::string text = "if (" + printExpression(ifStatement->condition) + ") " +
                           printBlock(ifStatement->thenStatements);
        // An empty else list prints nothing, so an if with an empty else block prints the same as
        // one with no else.
        if (!ifStatement->elseStatements.empty()) {
            text += " else " + printBlock(ifStatement->elseStatements);
        }
        return text;
    }
    return "?";
}

std::string printStatements(const std::vector<std::shared_ptr<Statement>>& statements) {
    std::string text;
    for (const auto& statement : statements) {
        // Every statement, including the last, ends with a newline. No statements give an empty
        // string.
        text += printStatement(statement) + "\n";
    }
    return text;
}

std::string parseAndPrint(const std::string& text) {
    try {
        Parser parser(text);
        // Passing nullptr means no callback runs per statement, and the returned list is printed
        // as a whole.
        return printStatements(parser.parseProgram(nullptr));
    } catch (const CompilerError& error) {
        return std::string("error: ") + error.what();
    }
}

}  // namespace test_support
