// @vitest-environment jsdom
import { Component, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { testDom } from "../../test/dom";
import { TaskRow } from "./TaskRow";

class Catch extends Component<{ children: ReactNode; onError: (e: Error) => void }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: Error) {
    this.props.onError(error);
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

describe("task rows", () => {
  const dom = testDom();
  it("fail outside a TaskScopeProvider", () => {
    const seen: Error[] = [];
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    dom.render(
      <Catch onError={(e) => seen.push(e)}>
        <TaskRow todo={{ id: "a", title: "A" }} />
      </Catch>,
    );
    quiet.mockRestore();
    expect(seen[0]?.message).toBe("task rows need a TaskScopeProvider");
  });
});
