// Declared types of OpenQASM declarations, instantiated twice: as parsed, with the designator
// still an expression (T = std::shared_ptr<Expression>), and resolved, with the designator a
// number (T = std::uint64_t). The type checker compares resolved types with `fits`.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "qasm/expression.hpp"

namespace qasm {

// Kinds that carry a width. isNumber counts Bit, Int, Uint and Float, but not Qubit or Angle.
enum class DesignatedTy : std::uint32_t { Qubit = 0, Bit, Int, Uint, Float, Angle };

// Kinds with no width; asking them for a designator throws.
enum class UnsizedTy : std::uint32_t { Bool = 0, Duration };

template <typename T>
class TypeVisitor;

template <typename T>
class Type {
  public:
    virtual ~Type() = default;

    // Equality needs the same concrete class, kind and designator. For the parsed form, two
    // designators are equal only when they point to the same expression object.
    virtual bool operator==(const Type<T>& other) const = 0;
    virtual bool allowsDesignator() const = 0;
    /// Throws std::runtime_error "Type does not allow designator" unless the type has one.
    virtual void setDesignator(T /*designator*/) {
        throw std::runtime_error("Type does not allow designator");
    }
    // For ArrayType the designator is the array's size.
    virtual T getDesignator() = 0;
    /// Returns the resolved form of this type, as `visitor` computes it.
    virtual std::shared_ptr<Type<std::uint64_t>> accept(TypeVisitor<T>* visitor) = 0;
    // The predicates default to false. DesignatedType and UnsizedType override the ones that apply
    // and ArrayType overrides none, so an array is neither a number nor a bool.
    virtual bool isBool() { return false; }
    virtual bool isNumber() { return false; }
    virtual bool isFP() { return false; }
    virtual bool isUint() { return false; }
    virtual bool isBit() { return false; }
    /// Whether a value of type `other` can be stored in this type.
    virtual bool fits(const Type<T>& other) { return *this == other; }
    virtual std::string toString() = 0;
};

template <typename T>
class DesignatedType;
template <typename T>
class UnsizedType;
template <typename T>
class ArrayType;

template <typename T>
class TypeVisitor {
  public:
    virtual ~TypeVisitor() = default;
    virtual std::shared_ptr<Type<std::uint64_t>> visitDesignatedType(DesignatedType<T>* type) = 0;
    virtual std::shared_ptr<Type<std::uint64_t>> visitUnsizedType(UnsizedType<T>* type) = 0;
    virtual std::shared_ptr<Type<std::uint64_t>> visitArrayType(ArrayType<T>* type) = 0;
};

template <typename T>
class DesignatedType : public Type<T> {
  public:
    DesignatedType(DesignatedTy type_, T designator_)
        : type(type_), designator(std::move(designator_)) {}
    /// Takes the default designator of the kind (qubit and bit 1, int and uint 32, float and
    /// angle 64) for the resolved form; no designator for the parsed form.
    explicit DesignatedType(DesignatedTy type_)
        : type(type_), designator(defaultDesignator(type_)) {}

    // For the resolved form, a kind outside the enum falls through the switch to 0. The parsed
    // form gets a value-initialised T, which is a null pointer.
    static T defaultDesignator(DesignatedTy kind) {
        if constexpr (std::is_same_v<T, std::uint64_t>) {
            switch (kind) {
                case DesignatedTy::Qubit:
                case DesignatedTy::Bit:
                    return 1;
                case DesignatedTy::Int:
                case DesignatedTy::Uint:
                    return 32;
                case DesignatedTy::Float:
                case DesignatedTy::Angle:
                    return 64;
            }
            return 0;
        } else {
            return T{};
        }
    }

    bool operator==(const Type<T>& other) const override {
        const auto* designated = dynamic_cast<const DesignatedType<T>*>(&other);
        return designated != nullptr && designated->type == type &&
               designated->designator == designator;
    }
    bool allowsDesignator() const override { return true; }
    void setDesignator(T value) override { designator = std::move(value); }
    T getDesignator() override { return designator; }
    std::shared_ptr<Type<std::uint64_t>> accept(TypeVisitor<T>* visitor) override {
        return visitor->visitDesignatedType(this);
    }
    bool isNumber() override {
        return type == DesignatedTy::Bit || type == DesignatedTy::Int ||
               type == DesignatedTy::Uint || type == DesignatedTy::Float;
    }
    bool isFP() override { return type == DesignatedTy::Float; }
    bool isUint() override { return type == DesignatedTy::Uint; }
    bool isBit() override { return type == DesignatedTy::Bit; }

    // A value fits when it has the same kind, when an int target takes a uint, or when a float
    // target takes an int or a uint. For resolved types the target must also be at least as wide:
    // int[64] takes uint[32], float[32] refuses int[64], and uint[32] refuses int[32].
    bool fits(const Type<T>& other) override {
        const auto* designated = dynamic_cast<const DesignatedType<T>*>(&other);
        if (designated == nullptr) {
            return false;
        }
        const bool kindsFit =
            type == designated->type ||
            (type == DesignatedTy::Int && designated->type == DesignatedTy::Uint) ||
            (type == DesignatedTy::Float &&
             (designated->type == DesignatedTy::Int || designated->type == DesignatedTy::Uint));
        if (!kindsFit) {
            return false;
        }
        if constexpr (std::is_same_v<T, std::uint64_t>) {
            return designator >= designated->designator;
        } else {
            return true;
        }
    }

    // Prints the kind and its width, such as uint[32]; parsed types print "expr" for the width, as
    // in int[expr].
    std::string toString() override {
        switch (type) {
            case DesignatedTy::Qubit:
                return "qubit[" + designatorToString() + "]";
            case DesignatedTy::Bit:
                return "bit[" + designatorToString() + "]";
            case DesignatedTy::Int:
                return "int[" + designatorToString() + "]";
            case DesignatedTy::Uint:
                return "uint[" + designatorToString() + "]";
            case DesignatedTy::Float:
                return "float[" + designatorToString() + "]";
            case DesignatedTy::Angle:
                return "angle[" + designatorToString() + "]";
        }
        // Reached only for a kind value outside the enum.
        throw std::runtime_error("Unhandled type");
    }

    std::string designatorToString() {
        if constexpr (std::is_same_v<T, std::uint64_t>) {
            return std::to_string(designator);
        } else {
            return "expr";
        }
    }

    DesignatedTy type;
    T designator;
};

template <typename T>
class UnsizedType : public Type<T> {
  public:
    explicit UnsizedType(UnsizedTy type_) : type(type_) {}

    bool operator==(const Type<T>& other) const override {
        const auto* unsized = dynamic_cast<const UnsizedType<T>*>(&other);
        return unsized != nullptr && unsized->type == type;
    }
    bool allowsDesignator() const override { return false; }
    // visitDeclarationStatement checks allowsDesignator before it reads a designator; a direct
    // call lands here and throws.
    T getDesignator() override {
        throw std::runtime_error("Unsized types do not have designators");
    }
    std::shared_ptr<Type<std::uint64_t>> accept(TypeVisitor<T>* visitor) override {
        return visitor->visitUnsizedType(this);
    }
    // Only Bool answers true here. A duration is neither a bool nor a number, so inferBinary lets
    // two durations be compared but not added.
    bool isBool() override { return type == UnsizedTy::Bool; }
    std::string toString() override {
        switch (type) {
            case UnsizedTy::Bool:
                return "bool";
            case UnsizedTy::Duration:
                return "duration";
        }
        throw std::runtime_error("Unhandled type");
    }

    UnsizedTy type;
};

template <typename T>
class ArrayType : public Type<T> {
  public:
    // Holds the element type and the length; the length also serves as the designator.
    ArrayType(std::shared_ptr<Type<T>> type_, T size_)
        : type(std::move(type_)), size(std::move(size_)) {}

    bool operator==(const Type<T>& other) const override {
        const auto* array = dynamic_cast<const ArrayType<T>*>(&other);
        // Equal arrays need equal sizes and element types that are equal under the element type's
        // own operator==.
        return array != nullptr && *type == *array->type && size == array->size;
    }
    bool allowsDesignator() const override { return true; }
    T getDesignator() override { return size; }
    std::shared_ptr<Type<std::uint64_t>> accept(TypeVisitor<T>* visitor) override {
        return visitor->visitArrayType(this);
    }
    bool fits(const Type<T>& other) override {
        const auto* array = dynamic_cast<const ArrayType<T>*>(&other);
        // Arrays must have identical sizes, while the element types follow the element's fits. An
        // array of int[64] takes an array of uint[32] of the same length.
        return array != nullptr && type->fits(*array->type) && size == array->size;
    }
    std::string toString() override {
        if constexpr (std::is_same_v<T, std::uint64_t>) {
            // The element type comes first, then the size: an array of bit[1] with length 4 prints
            // as bit[1][4].
            return type->toString() + "[" + std::to_string(size) + "]";
        } else {
            return type->toString() + "[expr]";
        }
    }

    std::shared_ptr<Type<T>> type;
    T size;
};

}  // namespace qasm
