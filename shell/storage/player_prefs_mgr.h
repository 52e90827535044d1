#pragma once
// Named integer entries of the encrypted store held in memory once per process and written back
// on request ("PlayerPrefsMgr_" + name).
#include <string>

#include "foundation/singleton.h"

class PlayerPrefsMgr : public CInstance<PlayerPrefsMgr> {
 public:
  class PrefDataBase {
   public:
    virtual ~PrefDataBase() = default;
    const std::string& name() const { return name_; }
    void flush() { OnFlush(); }

   protected:
    explicit PrefDataBase(const std::string& n) : name_("PlayerPrefsMgr_" + n) {}
    virtual void OnFlush() = 0;

   private:
    std::string name_;
  };

  class PrefDataInt : public PrefDataBase {
   public:
    // Reads the stored value once.
    explicit PrefDataInt(const std::string& n);
    int value() const { return value_; }
    // Changes the value in memory only; `flush` writes it.
    void value(int v) { value_ = v; }

   protected:
    void OnFlush() override;

   private:
    int value_ = 0;
  };

  PlayerPrefsMgr() : gametime("gametime"), apptime("apptime") {}
  void Init() {}

  PrefDataInt gametime;
  PrefDataInt apptime;
};
