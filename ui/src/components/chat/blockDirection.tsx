// Each block of a reply takes its direction from its own text (`dir="auto"`): an Arabic or
// Hebrew paragraph reads right to left beside a French one. Code keeps left to right.
import { createElement } from 'react';
import type { Components, ExtraProps } from 'react-markdown';

const BLOCKS = ['p', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'th', 'td'] as const;

export const DIRECTED_BLOCKS: Components = Object.fromEntries(
  BLOCKS.map((tag) => [tag, ({ node: _node, ...props }: ExtraProps & Record<string, unknown>) => createElement(tag, { ...props, dir: 'auto' })]),
);
